/** The log size settings of the Logs page, checked before anything is sent. */

export interface LogSizes {
  file_max_mb: string
  total_max_mb: string
  keep_free_mb: string
}
export const LOG_SIZE_DEFAULTS: LogSizes = { file_max_mb: '10', total_max_mb: '1024', keep_free_mb: '500' }

export const SIZES_REFUSED = 'Log sizes must be positive numbers.'

/** The body to send, or undefined when a size is not a whole number of at least 1 without a leading zero. */
export function logSizesBody(sizes: LogSizes): Record<keyof LogSizes, number> | undefined {
  const out = {} as Record<keyof LogSizes, number>
  for (const key of Object.keys(LOG_SIZE_DEFAULTS) as (keyof LogSizes)[]) {
    const v = sizes[key].trim()
    if (!/^[1-9]\d*$/.test(v) || !Number.isSafeInteger(Number(v))) return undefined
    out[key] = Number(v)
  }
  return out
}

/** The sizes an answer holds over the defaults, as texts for the inputs. */
export function logSizesOf(result: Record<string, unknown>): LogSizes {
  const pick = (key: keyof LogSizes) => {
    const v = result[key]
    return typeof v === 'number' && Number.isFinite(v) ? String(v) : LOG_SIZE_DEFAULTS[key]
  }
  return { file_max_mb: pick('file_max_mb'), total_max_mb: pick('total_max_mb'), keep_free_mb: pick('keep_free_mb') }
}
