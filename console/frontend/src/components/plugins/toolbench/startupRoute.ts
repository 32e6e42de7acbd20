/**
 * The start-up route record of a running on/off test: the test powers the
 * machine off and on, and the console, started again meanwhile, opens on Home.
 */
import { STARTUP_ROUTE_KEY } from '../../../store/settings'

export const ONOFF_OWNER = 'toolbench.onoff_test'

export function writeOnoffRoute(now = Date.now()): void {
  try {
    localStorage.setItem(STARTUP_ROUTE_KEY, JSON.stringify({ route: 'toolbench-home', owner: ONOFF_OWNER, updatedAt: now }))
  } catch {
    // Without storage the console opens on its first page: the test still runs.
  }
}

/** Removes the record, but only while it is still the on/off test's. */
export function removeOnoffRoute(): void {
  try {
    const rec: unknown = JSON.parse(localStorage.getItem(STARTUP_ROUTE_KEY) ?? 'null')
    if ((rec as { owner?: unknown } | null)?.owner === ONOFF_OWNER) localStorage.removeItem(STARTUP_ROUTE_KEY)
  } catch {
    // An unreadable record is nobody's.
  }
}
