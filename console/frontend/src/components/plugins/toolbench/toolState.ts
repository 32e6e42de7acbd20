/**
 * What the pages read from a tool's state answer: the state and result words
 * (trimmed and lower-cased, with their defaults), the run's log and its file name.
 */
import type { Fields } from './api'

const word = (v: unknown, fallback: string) => {
  const w = typeof v === 'string' ? v.trim().toLowerCase() : ''
  return w || fallback
}

/** "idle", "running", "stopping", "completed", "stopped", "timeout", "bypassed", ... */
export const stateWord = (s: Fields | undefined) => word(s?.state, 'idle')

/** "passed", "failed", "unknown" or "none". */
export const resultWord = (s: Fields | undefined) => word(s?.result, 'none')

/** Running or stopping: the tool is at work and is read again on the poll. */
export const isActive = (s: Fields | undefined) => ['running', 'stopping'].includes(stateWord(s))

/** The run's log: the archive once there is one, else the live log; "" when none. */
export function logPath(s: Fields | undefined): string {
  for (const key of ['log_archive', 'log']) {
    const v = s?.[key]
    if (typeof v === 'string' && v.trim()) return v.trim()
  }
  return ''
}

/** The last segment of a path. */
export const fileName = (path: string) => path.split('/').filter(Boolean).pop() ?? ''

/** The state's message, "-" when there is none. */
export function messageOf(s: Fields | undefined): string {
  const m = s?.message
  return typeof m === 'string' && m.trim() ? m : '-'
}
