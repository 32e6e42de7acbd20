/** What the System Monitor reads from its four gateways and shows in its section heads. */
import { list, type Fields } from './api'
import { celsius, mhz, num, percent } from './formats'

export type MonitorPart = 'cpu' | 'memory' | 'gpu' | 'temperature'
export const MONITOR_PARTS: { part: MonitorPart; title: string }[] = [
  { part: 'cpu', title: 'CPU' },
  { part: 'memory', title: 'Memory' },
  { part: 'gpu', title: 'GPU' },
  { part: 'temperature', title: 'Temperature' },
]

/** The sensor with the highest reading, if any has one. */
export function hottest(sensors: Fields[]): Fields | undefined {
  let best: Fields | undefined
  for (const s of sensors) {
    const t = num(s.temperature_c)
    if (Number.isFinite(t) && (best === undefined || t > num(best.temperature_c))) best = s
  }
  return best
}

/** The text of a closed section's head. */
export function summary(part: MonitorPart, values: Fields | undefined): string {
  switch (part) {
    case 'cpu':
    case 'memory':
      return percent(values?.usage_percent)
    case 'gpu':
      return mhz(values?.current_freq_mhz)
    case 'temperature':
      return celsius(hottest(list(values, 'sensors'))?.temperature_c)
  }
}

/** A sensor's limits: warning and critical, "-" for a missing one. */
export function sensorLimits(s: Fields): string {
  const one = (v: unknown) => (Number.isFinite(num(v)) ? celsius(v) : '-')
  return `${one(s.warning_c)} / ${one(s.critical_c)}`
}

/** Swap used and total, "--" without a total. */
export function swapText(m: Fields | undefined, format: (v: unknown) => string): string {
  if (!Number.isFinite(num(m?.swap_total_mb))) return '--'
  return `${format(m?.swap_used_mb)} / ${format(m?.swap_total_mb)}`
}
