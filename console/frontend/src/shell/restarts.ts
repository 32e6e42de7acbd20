/**
 * The restarts the device has ahead, for the banner every page shows: the
 * ones a change scheduled (with the time the script set them for) and the ones
 * the device's state says a setting still waits for. Pages report what their
 * answers and states say; a scheduled restart is kept for the tab (a reload
 * still shows it) until its time is well past, when the device has restarted.
 */
import { reactive } from 'vue'

/** What a restart is for: a key of "common.restart.for". */
export type RestartReason = 'writeFilter' | 'kioskShell' | 'realtimeKernel' | 'gestures' | 'hibernate' | 'shutdownCountdown'

export interface ScheduledRestart {
  reason: RestartReason
  /** When the device restarts, in milliseconds since the epoch. */
  at: number
}

const KEY = 'kestrum.scheduledRestarts'
/** A restart this long past its time has happened (the page would have gone with it). */
const STALE_MS = 5 * 60_000

function load(): ScheduledRestart[] {
  try {
    const list = JSON.parse(sessionStorage.getItem(KEY) ?? '[]') as ScheduledRestart[]
    return Array.isArray(list) ? list.filter((r) => typeof r?.at === 'number' && Date.now() - r.at < STALE_MS) : []
  } catch {
    return []
  }
}

export const restarts = reactive({
  scheduled: load(),
  needed: [] as RestartReason[],
})

function save(): void {
  sessionStorage.setItem(KEY, JSON.stringify(restarts.scheduled))
}

/** A change scheduled a restart `inMs` from now (the scripts say "shutdown -r +1"). */
export function restartScheduled(reason: RestartReason, inMs = 60_000, now = Date.now()): void {
  restarts.scheduled = [...restarts.scheduled.filter((r) => r.reason !== reason), { reason, at: now + inMs }]
  save()
}

/** The device's state says whether a setting waits for a restart. */
export function restartNeeded(reason: RestartReason, needed: boolean): void {
  const has = restarts.needed.includes(reason)
  if (needed && !has) restarts.needed = [...restarts.needed, reason]
  if (!needed && has) restarts.needed = restarts.needed.filter((r) => r !== reason)
}

/** The earliest scheduled restart still ahead (or just due), with every reason it carries. */
export function nextRestart(now = Date.now()): { at: number; reasons: RestartReason[] } | undefined {
  const live = restarts.scheduled.filter((r) => now - r.at < STALE_MS)
  if (!live.length) return undefined
  const at = Math.min(...live.map((r) => r.at))
  return { at, reasons: live.map((r) => r.reason) }
}

/** Forgets everything (a test, or a new page). */
export function resetRestarts(): void {
  restarts.scheduled = []
  restarts.needed = []
  sessionStorage.removeItem(KEY)
}
