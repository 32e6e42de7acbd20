/** How the System Monitor writes its values, and the colours of its status words. */

/** A number from a number or a numeric text; NaN for anything else. */
export function num(v: unknown): number {
  if (typeof v === 'number') return v
  if (typeof v === 'string' && v.trim() !== '') return Number(v)
  return NaN
}

const DASH = '--'

export function percent(v: unknown): string {
  const n = num(v)
  return Number.isFinite(n) ? `${n.toFixed(1)}%` : DASH
}

/** Whole MHz; "--" unless above 0. */
export function mhz(v: unknown): string {
  const n = num(v)
  return Number.isFinite(n) && n > 0 ? `${Math.round(n)} MHz` : DASH
}

/** Whole MB below 1024, GB with one decimal from there; "--" when negative. */
export function megabytes(v: unknown): string {
  const n = num(v)
  if (!Number.isFinite(n) || n < 0) return DASH
  return n < 1024 ? `${Math.round(n)} MB` : `${(n / 1024).toFixed(1)} GB`
}

export function celsius(v: unknown): string {
  const n = num(v)
  return Number.isFinite(n) ? `${n.toFixed(1)} °C` : DASH
}

/** "Yes", "No", or "--" when the flag is not a boolean. */
export function yesNo(v: unknown): string {
  return v === true ? 'Yes' : v === false ? 'No' : DASH
}

export type Tone = 'critical' | 'warning' | 'normal' | 'monitoring'

const lower = (v: unknown) => (typeof v === 'string' ? v.trim().toLowerCase() : '')

/** A temperature sensor's status word. */
export function temperatureTone(status: unknown): Tone {
  const s = lower(status)
  return s === 'critical' || s === 'warning' || s === 'normal' ? s : 'monitoring'
}

/** Any other monitor status word (throttling, GPU status). */
export function monitorTone(status: unknown): Tone {
  const s = lower(status)
  if (['active', 'critical', 'failed'].includes(s)) return 'critical'
  if (s === 'warning') return 'warning'
  if (['inactive', 'normal', 'passed'].includes(s)) return 'normal'
  return 'monitoring'
}
