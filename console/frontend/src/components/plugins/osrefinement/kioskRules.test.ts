import { describe, expect, it } from 'vitest'
import { assignableUsers, kioskBody, kioskChanges, readKiosk, readUserApps, switchKind, type KioskView } from './kioskRules'

const STATE = {
  kiosk: {
    state: true,
    enable: true,
    users: { list: ['admin', 'kiosk1', 'kiosk2'], value: 'admin' },
    settings: {
      uwp: { state: true, enable: true, user: 'kiosk1', aumid: 'App!Main' },
      shell: { state: false, enable: true, launcher: { kiosk2: { path: 'C:\\app.exe', default_act: 1 } } },
    },
  },
}

const view = () => readKiosk(STATE) as KioskView

describe('kiosk', () => {
  it('reads the state and offers every user but the one signed in', () => {
    const v = view()
    expect(v.uwp).toEqual({ on: true, enable: true, user: 'kiosk1', aumid: 'App!Main' })
    expect(v.shell.launchers).toEqual({ kiosk2: { path: 'C:\\app.exe', action: 1 } })
    expect(assignableUsers(v)).toEqual(['kiosk1', 'kiosk2'])
  })

  it('turns the other kind off when one is turned on, and leaves it when one is turned off', () => {
    const v = view()
    switchKind(v, 'shell', true)
    expect([v.uwp.on, v.shell.on]).toEqual([false, true])
    switchKind(v, 'shell', false)
    expect([v.uwp.on, v.shell.on]).toEqual([false, false])
  })

  it('sends only the switch when the kiosk is off', () => {
    const v = view()
    v.on = false
    expect(kioskBody(v)).toEqual({ state: false })
  })

  it('sends both kinds, with empty program and action for a user without one', () => {
    const v = view()
    v.shell.launchers.kiosk1 = { path: '', action: null }
    expect(kioskBody(v)).toEqual({
      state: true,
      settings: {
        uwp: { state: true, user: 'kiosk1', aumid: 'App!Main' },
        shell: {
          state: false,
          launcher: { kiosk2: { path: 'C:\\app.exe', default_act: 1 }, kiosk1: { path: '', default_act: '' } },
        },
      },
    })
  })

  it('names what changed for the change list', () => {
    const saved = view()
    const now = view()
    expect(kioskChanges(saved, now)).toEqual([])
    switchKind(now, 'shell', true)
    now.uwp.user = 'kiosk2'
    now.shell.launchers.kiosk2.action = 0
    expect(kioskChanges(saved, now)).toEqual(['uwp', 'win32', 'uwpUser', 'shell'])
  })

  it('reads a user app list of names or entries', () => {
    expect(readUserApps({ uwp_apps: { list: ['A!b', { name: 'Mail', aumid: 'M!m' }] } })).toEqual([
      { name: 'A!b', aumid: 'A!b' },
      { name: 'Mail', aumid: 'M!m' },
    ])
    expect(readUserApps({})).toEqual([])
  })
})
