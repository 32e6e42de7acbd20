import { beforeEach, describe, expect, it } from 'vitest'
import { nextRestart, resetRestarts, restartNeeded, restartScheduled, restarts } from './restarts'

beforeEach(() => resetRestarts())

describe('restarts ahead', () => {
  it('names every reason of the scheduled restarts at the earliest time, and forgets one long past', () => {
    const now = 1_000_000_000
    restartScheduled('writeFilter', 60_000, now)
    restartScheduled('kioskShell', 30_000, now)
    expect(nextRestart(now)).toEqual({ at: now + 30_000, reasons: ['writeFilter', 'kioskShell'] })
    // Scheduling the same thing again moves it rather than listing it twice.
    restartScheduled('writeFilter', 10_000, now)
    expect(nextRestart(now)).toEqual({ at: now + 10_000, reasons: ['kioskShell', 'writeFilter'] })
    // Ten minutes on, the device has restarted.
    expect(nextRestart(now + 10 * 60_000)).toBeUndefined()
  })

  it('keeps a scheduled restart for the tab, so a reload still shows it', () => {
    restartScheduled('writeFilter')
    expect(JSON.parse(sessionStorage.getItem('kestrum.scheduledRestarts')!)).toEqual([
      { reason: 'writeFilter', at: expect.any(Number) },
    ])
  })

  it('lists a needed restart once, and drops it when the state no longer asks for one', () => {
    restartNeeded('realtimeKernel', true)
    restartNeeded('realtimeKernel', true)
    restartNeeded('shutdownCountdown', true)
    expect(restarts.needed).toEqual(['realtimeKernel', 'shutdownCountdown'])
    restartNeeded('realtimeKernel', false)
    expect(restarts.needed).toEqual(['shutdownCountdown'])
  })
})
