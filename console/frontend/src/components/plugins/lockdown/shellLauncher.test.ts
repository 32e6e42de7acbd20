// @vitest-environment node
import { describe, expect, it } from 'vitest'
import {
  actionFor, applicationChosen, confirmationKeys, shellActions, shellLauncherBody, splitApps,
} from './shellLauncher'

const numbers = (mode: 'list' | 'file', windows = false) => shellActions(mode, windows).map((a) => [a.label.split('.').pop(), a.value])

describe('shell launcher', () => {
  it.each([
    ['list', false, [['restartShell', 3]]],
    ['file', false, [['noAction', 0], ['shutdown', 1], ['reboot', 2], ['restartShell', 3]]],
    ['file', true, [['noAction', 3], ['shutdown', 2], ['reboot', 1], ['restartShell', 0]]],
  ] as const)('%s mode (Windows %s) offers its actions with their numbers', (mode, windows, list) => {
    expect(numbers(mode, windows)).toEqual(list)
  })

  it('selects the action carrying the state number, else the first', () => {
    expect(actionFor(shellActions('file'), 2).value).toBe(2)
    expect(actionFor(shellActions('list'), 0).value).toBe(3)
  })

  it('file mode with /usr/bin/app, "Reboot Computer" and F5 sends that path, 2, F5 and mode 0', () => {
    expect(shellLauncherBody({ mode: 'file', app: '/usr/bin/app', action: 2, breakoutkey: 'F5' })).toEqual({
      state: true,
      settings: { user1: { uac: { state: true }, app: '/usr/bin/app', action: 2, breakoutkey: 'F5', mode: 0 } },
    })
  })

  it('list mode sends the list entry with mode 1', () => {
    expect(shellLauncherBody({ mode: 'list', app: 'firefox', action: 3, breakoutkey: 'Disable' }).settings.user1).toMatchObject({
      app: 'firefox',
      mode: 1,
    })
  })

  it.each([
    ['list', '', '/usr/bin/app', false],
    ['list', 'firefox', '', true],
    ['file', 'firefox', '', false],
    ['file', '', '  ', false],
    ['file', '', '/usr/bin/app', true],
  ] as const)('%s mode with choice %j and file %j: chosen %s', (mode, choice, file, chosen) => {
    expect(applicationChosen(mode, choice, file)).toBe(chosen)
  })

  it('without a breakout key the confirmation adds the remote-access note', () => {
    expect(confirmationKeys('Disable')).toEqual([
      'lockdown.shellLauncher.confirmKiosk',
      'lockdown.shellLauncher.noBreakoutKey',
    ])
    expect(confirmationKeys('F5')).toEqual(['lockdown.shellLauncher.confirmKiosk'])
  })

  it.each([
    ['firefox,chromium', ['firefox', 'chromium']],
    [' a , b,,c ', ['a', 'b', 'c']],
    ['', []],
    [null, []],
  ])('splits the application list %j', (text, apps) => {
    expect(splitApps(text)).toEqual(apps)
  })
})
