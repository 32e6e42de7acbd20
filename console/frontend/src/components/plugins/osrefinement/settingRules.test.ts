import { describe, expect, it } from 'vitest'
import {
  NONE_TEXTS,
  currentPowerMode,
  displayChange,
  groupChange,
  powerModeChange,
  readPackages,
  readSettingState,
  runningChange,
  settingLayout,
  switchChange,
  switchOutcome,
  switchQuestion,
  uartChange,
  type SwitchItem,
} from './settingRules'

const ALL_FUNCTIONS = ['notification', 'softwareupdate', 'hibernate', 'devicecontrol', 'crashscreen', 'touchcontrol', 'faststartup', 'displaymanager', 'uart', 'powermanager', 'package']
const UBUNTU = { os: 'Ubuntu', arch: 'x86_64', processor: 'Intel(R) Core(TM) i5' }
const JETSON = { os: 'Ubuntu', arch: 'aarch64', processor: 'NVIDIA Jetson Orin (ARMv8 Processor rev 1)' }
const NXP = { os: 'NXP i.MX Release Distro', arch: 'aarch64', processor: 'ARMv8 Processor rev 4 (v8l)' }
const WINDOWS = { os: 'Windows', arch: 'x86_64', processor: 'Intel(R) Core(TM) i7' }

describe('settingLayout', () => {
  const shown = (layout: ReturnType<typeof settingLayout>) =>
    Object.entries(layout)
      .filter(([, v]) => v !== null && v !== false)
      .map(([k]) => k)
      .sort()

  it.each([
    ['Ubuntu x86_64', UBUNTU, ['devices', 'notification', 'optimization', 'system', 'touch']],
    ['Jetson', JETSON, ['notification', 'optimization', 'packages', 'power', 'system', 'uart']],
    ['NXP board', NXP, ['display', 'fastStartup', 'system', 'uart']],
    ['Windows', WINDOWS, ['devices', 'notification', 'optimization', 'system', 'touch']],
  ])('%s shows its panels', (_name, platform, panels) => {
    expect(shown(settingLayout(platform, ALL_FUNCTIONS))).toEqual(panels)
  })

  it('offers hibernation only on a non-NVIDIA, non-Windows host, and the crash switch on Ubuntu or Arm', () => {
    expect(settingLayout(UBUNTU, ALL_FUNCTIONS).optimization?.hibernate).toEqual({ greyed: false })
    expect(settingLayout(JETSON, ALL_FUNCTIONS).optimization?.hibernate).toBeNull()
    expect(settingLayout(WINDOWS, ALL_FUNCTIONS).optimization).toMatchObject({ windows: true, hibernate: null })
    expect(settingLayout(WINDOWS, ALL_FUNCTIONS).system.crashscreen).toBe(false)
    expect(settingLayout(NXP, ALL_FUNCTIONS).system.crashscreen).toBe(true)
  })

  it('greys what the plugin does not offer, and leaves out the serial ports without "uart"', () => {
    const bare = settingLayout(UBUNTU, ['state'])
    expect(bare.touch?.greyed).toBe(true)
    expect(bare.system.greyed).toBe(true)
    expect(bare.notification?.greyed).toBe(true)
    expect(bare.optimization).toMatchObject({ updateGreyed: true, hibernate: { greyed: true } })
    expect(bare.devices?.greyed).toBe(true)
    expect(settingLayout(NXP, ['faststartup']).uart).toBe(false)
    expect(settingLayout(NXP, ['faststartup']).display?.greyed).toBe(true)
    expect(settingLayout(UBUNTU, ['touchscreen']).touch?.greyed).toBe(false)
  })
})

describe('readSettingState', () => {
  const listing = {
    notification: { state: true },
    softwareupdate: { state: false, sync: { progress: 100, info: 'Completed' } },
    hibernate: { need_reboot: false, state: true, sync: { progress: 30, info: 'Changing configuration, please wait...' } },
    devicecontrol: { currentdevices: { state: true }, whitelist: { state: false, list: { Keyboard: true, Mouse: false } } },
    crashscreen: { state: false },
    touchcontrol: { touch: { state: true }, gesture: { state: false, need_reboot: true } },
  }

  it('reads the desktop listing; the notification switch shows the opposite of the state', () => {
    const v = readSettingState(listing)
    expect(v.switches).toEqual({
      notification: false,
      softwareupdate: false,
      hibernate: true,
      currentdevices: true,
      addDevice: false,
      crashscreen: false,
      touch: true,
      gesture: false,
    })
    expect(v.allowList).toEqual({ Keyboard: true, Mouse: false })
    expect(v.progress).toEqual({ softwareupdate: 100, hibernate: 30 })
    // The hibernation flag is read after the touch one and decides.
    expect(v.needReboot).toBe(false)
    expect(runningChange(v)).toEqual({ item: 'hibernate', progress: 30 })
  })

  it('leaves unset what a single-item answer does not hold', () => {
    const v = readSettingState({ notification: { state: false } })
    expect(v.switches).toEqual({ notification: true })
    expect(v.allowList).toBeUndefined()
    expect(v.needReboot).toBeUndefined()
    expect(runningChange(v)).toBeNull()
  })

  it('reads the embedded listing: display setups, serial ports', () => {
    const v = readSettingState({
      faststartup: { state: true },
      displaymanager: { display: '', displaylist: ['hdmi', 'lvds', ''], state: true },
      uart: { ttyS0: { state: 'RS232', list: ['RS232', 'RS485'] }, ttyS1: { state: 'RS485', list: ['RS232', 'RS485'] } },
    })
    expect(v.switches.bootdelay).toBe(true)
    expect(v.displayList).toEqual(['hdmi', 'lvds'])
    expect(v.display).toBe('hdmi')
    expect(v.uart).toEqual([
      { port: 'ttyS0', mode: 'RS232', modes: ['RS232', 'RS485'] },
      { port: 'ttyS1', mode: 'RS485', modes: ['RS232', 'RS485'] },
    ])
  })

  it('reads the NVIDIA power state; a core the device cannot tell about is "NA"', () => {
    const v = readSettingState({
      powermanagement: {
        powermode: '2',
        powermodelist: { id: ['0', '1', '2'], name: ['MAXN', '15W', '30W'] },
        cpucore: { cpu0: { state: true }, cpu1: { state: 'NA' }, cpu2: { state: false } },
      },
    })
    expect(v.powerModes).toEqual(['MAXN', '15W', '30W'])
    expect(v.powerMode).toBe('30W')
    expect(v.cores).toEqual([
      { name: 'cpu0', state: true },
      { name: 'cpu1', state: 'NA' },
      { name: 'cpu2', state: false },
    ])
  })

  it.each([
    ['an id of the list', '7', ['5', '7'], '15W'],
    ['a position', '1', ['x', 'y'], '15W'],
    ['a name', 'MAXN', [], 'MAXN'],
    ['nothing known', 'odd', [], ''],
  ])('names the current power mode from %s', (_n, mode, ids, name) => {
    expect(currentPowerMode(mode, ids, ['MAXN', '15W'])).toBe(name)
  })
})

describe('what a change sends', () => {
  const now = { touch: true, gesture: false, currentdevices: true }
  it.each<[SwitchItem, boolean, unknown]>([
    ['notification', true, { action: 'notification', body: { state: false } }],
    ['notification', false, { action: 'notification', body: { state: true } }],
    ['touch', false, { action: 'touchcontrol', body: { touchcontrol: { touch: { state: false }, gesture: { state: false } } } }],
    ['gesture', true, { action: 'touchcontrol', body: { touchcontrol: { touch: { state: true }, gesture: { state: true } } } }],
    ['crashscreen', true, { action: 'crashscreen', body: { crashscreen: { state: true } } }],
    ['bootdelay', false, { action: 'faststartup', body: { state: false } }],
    ['hibernate', true, { action: 'hibernate', body: { state: true } }],
    ['currentdevices', true, { action: 'devicecontrol', body: { currentdevices: { state: true }, whitelist: { state: false } } }],
    ['addDevice', true, null],
  ])('%s switched to %s', (item, value, change) => {
    expect(switchChange(item, value, now)).toEqual(change)
  })

  it.each([...NONE_TEXTS])('display "%s" switches the display setup off', (none) => {
    expect(displayChange(none)).toEqual({ action: 'displaymanager', body: { state: false, display: null } })
  })

  it('sends a chosen display setup, the power mode by position, and every serial port', () => {
    expect(displayChange('hdmi').body).toEqual({ state: true, display: 'hdmi' })
    expect(powerModeChange(['A', 'B', 'C'], 'C')).toEqual({ action: 'powermanager', body: { powermode: '2' } })
    expect(powerModeChange(['A'], 'Z')).toBeNull()
    expect(uartChange([{ port: 'ttyS0', mode: 'RS485', modes: [] }, { port: 'ttyS1', mode: 'RS232', modes: [] }])).toEqual({
      action: 'uart',
      body: { ttyS0: { state: 'RS485' }, ttyS1: { state: 'RS232' } },
    })
  })

  it.each([
    ['devicecontrol', { currentdevices: true, addDevice: true }, { currentdevices: { state: true }, whitelist: { state: true, list: { Mouse: true } } }],
    ['devicecontrol', { currentdevices: false, addDevice: true }, { currentdevices: { state: false }, whitelist: { state: false } }],
    ['blackbsod', { blackbsod: true }, { state: true }],
    ['notification', { notification: true }, { state: false }],
  ])('Apply on Windows sends group %s', (group, switches, body) => {
    expect(groupChange(group, switches, { Mouse: true }).body).toEqual(body)
  })
})

describe('switchQuestion', () => {
  const labels = { hibernate: 'Hibernate', update: 'Automatic Ubuntu Update' }
  const capability = [{ n: 'crashscreen', dialog: { info: 'Restart on a kernel panic?' } }, { n: 'touchcontrol', dialog: true, info: 'Touch?' }]
  it.each([
    ['notification', true, { key: 'osrefinement.setting.general.error.notification' }],
    ['allowList', true, { key: 'osrefinement.setting.general.error.notification' }],
    ['hibernate', false, { key: 'common.needWaite', params: { type: 'Hibernate' } }],
    ['softwareupdate', true, { key: 'common.needWaite', params: { type: 'Automatic Ubuntu Update' } }],
    ['core', false, { key: 'common.isConfirm' }],
    ['crashscreen', true, { text: 'Restart on a kernel panic?' }],
    ['gesture', true, { text: 'Touch?' }],
    ['bootdelay', true, { key: 'common.setOpen' }],
    ['bootdelay', false, { key: 'common.setClose' }],
  ] as const)('%s to %s', (item, value, question) => {
    expect(switchQuestion(item, value, labels, capability)).toEqual(question)
  })
})

describe('switchOutcome', () => {
  it.each<[SwitchItem, number | undefined, string]>([
    ['notification', 200, 'success'],
    // A refused change is an error, never "Setup Completed".
    ['notification', 500, 'error'],
    ['crashscreen', 404, 'error'],
    ['currentdevices', undefined, 'error'],
    ['softwareupdate', 202, 'follow'],
    ['softwareupdate', 200, 'success'],
    ['hibernate', 202, 'follow'],
    ['hibernate', 507, 'storage'],
    ['crashscreen', 202, 'error'],
  ])('%s answered %s', (item, status, outcome) => {
    expect(switchOutcome(item, status)).toBe(outcome)
  })
})

describe('readPackages', () => {
  it.each([
    ['an empty list', [], []],
    ['a null first entry', [null], []],
    ['no list', undefined, []],
    [
      'two packages, last first',
      [{ version: '1.0', path: ['/a'] }, { version: '2.0', path: ['/b', '/c'] }],
      [{ version: '2.0', path: ['/b', '/c'] }, { version: '1.0', path: ['/a'] }],
    ],
  ])('%s', (_n, list, rows) => {
    expect(readPackages(list)).toEqual(rows)
  })
})
