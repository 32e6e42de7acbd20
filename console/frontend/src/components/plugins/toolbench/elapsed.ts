/** Run times as hours:minutes:seconds, from the date-time texts the tools write. */

/**
 * Milliseconds of a date-time text, NaN when unreadable. The tools write a
 * numeric zone without a colon ("+0000"), which Date.parse does not take.
 */
export function parseTime(v: unknown): number {
  if (typeof v !== 'string' || !v.trim()) return NaN
  const iso = v.trim().replace(/([+-]\d{2})(\d{2})$/, '$1:$2')
  return Date.parse(iso)
}

/** Two digits each (more for hours when needed). */
export function hms(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(Math.floor(s / 3600))}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`
}

/**
 * Seconds from `started` to `ended`, or to `now` while running and not ended;
 * undefined when a needed time is missing or unreadable.
 */
export function elapsedSeconds(started: unknown, ended: unknown, running: boolean, now: number): number | undefined {
  const from = parseTime(started)
  if (Number.isNaN(from)) return undefined
  const endText = typeof ended === 'string' ? ended.trim() : ''
  const to = endText ? parseTime(endText) : running ? now : NaN
  if (Number.isNaN(to)) return undefined
  return Math.max(0, (to - from) / 1000)
}

/**
 * Keeps each run's shown time from going backwards (a clock step, or a state
 * read that lags behind the ticking display): per key the largest time seen
 * for the same start.
 */
export class ElapsedClock {
  private seen = new Map<string, { started: string; seconds: number }>()

  /** The time to show for `key`; "-" when there is none. */
  show(key: string, started: unknown, ended: unknown, running: boolean, now: number): string {
    const seconds = elapsedSeconds(started, ended, running, now)
    if (seconds === undefined) {
      this.seen.delete(key)
      return '-'
    }
    const start = String(started)
    const last = this.seen.get(key)
    const shown = last && last.started === start ? Math.max(last.seconds, seconds) : seconds
    this.seen.set(key, { started: start, seconds: shown })
    return hms(shown)
  }
}
