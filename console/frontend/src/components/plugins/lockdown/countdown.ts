/** The shutdown countdown list: 5 to 60 seconds in steps of 5. */

export const COUNTDOWN_CHOICES: readonly number[] = Array.from({ length: 12 }, (_, i) => (i + 1) * 5)

/**
 * Where the list starts for the countdown the device reports: rounded up to
 * the next multiple of 5 (5 for anything up to 5); above 60 it is shown as it is.
 */
export function shownCountdown(seconds: unknown): number {
  const n = typeof seconds === 'number' ? seconds : Number(seconds)
  if (!Number.isFinite(n) || n <= 5) return 5
  if (n > 60) return n
  return Math.ceil(n / 5) * 5
}
