import { describe, expect, it } from 'vitest'
import { applyStateSupport, applySupport, buildMenu, visibleEntries, type Platform } from './menuTable'

const show = (plugin: string, p: Platform, functions: string[] = []) => {
  const menu = buildMenu(plugin, p)
  if (functions.length) applySupport(plugin, menu, functions, p)
  return menu.map((e) => `${e.path}:${e.support ? 'y' : 'n'}`)
}

const NXP = { arch: 'aarch64', os: 'NXP i.MX Release Distro', processor: 'Cortex-A53' }
const JETSON = { arch: 'aarch64', os: 'Ubuntu', processor: 'NVIDIA Jetson Orin' }
const ARM = { arch: 'aarch64', os: 'Ubuntu', processor: 'Cortex-A72' }
const X86 = { arch: 'x86_64', os: 'Ubuntu', processor: 'Intel Core i5' }
const X86_NVIDIA = { arch: 'x86_64', os: 'Ubuntu', processor: 'NVIDIA x86 board' }
const WIN = { arch: 'x86_64', os: 'Windows', processor: 'Intel Core i5' }

describe('side menu by platform', () => {
  it.each([
    ['osrefinement', 'aarch64 NXP', NXP, ['osrefinement-information:y', 'osrefinement-setting:n', 'osrefinement-energy:y']],
    ['osrefinement', 'aarch64 other', ARM, ['osrefinement-information:y', 'osrefinement-setting:n']],
    ['osrefinement', 'Ubuntu with NVIDIA', X86_NVIDIA, ['osrefinement-information:y', 'osrefinement-setting:n']],
    ['osrefinement', 'Ubuntu', X86, ['osrefinement-information:y', 'osrefinement-setting:n', 'osrefinement-softrealtime:n', 'osrefinement-energy:n']],
    ['osrefinement', 'other OS', WIN, ['osrefinement-information:y', 'osrefinement-setting:n', 'osrefinement-kiosk:n', 'osrefinement-energy:n', 'osrefinement-wifi:y']],
    ['lockdown', 'aarch64 NVIDIA', JETSON, ['lockdown-information:y', 'lockdown-startup:n', 'lockdown-keyboard:n']],
    ['lockdown', 'aarch64 other', ARM, ['lockdown-information:y', 'lockdown-startup:n']],
    ['lockdown', 'x86 Ubuntu', X86, ['lockdown-information:y', 'lockdown-startup:n', 'lockdown-unifiedwrite:n', 'lockdown-keyboard:n', 'lockdown-embeddedlogon:n']],
    ['toolbench', 'any', {}, ['toolbench-home:y', 'toolbench-generic:y', 'toolbench-sequence:y', 'toolbench-logs:y']],
    ['unknown', 'any', X86, []],
  ])('%s on %s', (plugin, _name, platform, expected) => {
    expect(show(plugin, platform)).toEqual(expected)
  })

  it('names the lockdown entries by OS', () => {
    const names = (p: Platform) => buildMenu('lockdown', p).map((e) => e.name)
    expect(names(X86)).toContain('lockdown.menu.poweroff')
    expect(names(X86)).toContain('lockdown.menu.startup')
    expect(names(WIN)).toContain('lockdown.menu.unifiedwriteWin')
    expect(names(WIN)).toContain('lockdown.menu.embeddedlogon')
  })

  it('hides the fixed "Energy" entry only while it is unsupported', () => {
    const menu = buildMenu('osrefinement', X86)
    expect(visibleEntries(menu).map((e) => e.path)).not.toContain('osrefinement-energy')
    applySupport('osrefinement', menu, ['powersaving'], X86)
    expect(visibleEntries(menu).map((e) => e.path)).toContain('osrefinement-energy')
    // The translated Energy entry of other systems stays, greyed.
    expect(visibleEntries(buildMenu('osrefinement', WIN)).map((e) => e.path)).toContain('osrefinement-energy')
  })
})

describe('support flags from the functions', () => {
  it.each([
    ['osrefinement', X86, ['faststartup', 'realtime', 'powersaving'], ['osrefinement-information:y', 'osrefinement-setting:y', 'osrefinement-softrealtime:y', 'osrefinement-energy:y']],
    ['osrefinement', X86_NVIDIA, ['notification', 'powersaving'], ['osrefinement-information:y', 'osrefinement-setting:y']],
    ['osrefinement', WIN, ['kiosk', 'powersaving'], ['osrefinement-information:y', 'osrefinement-setting:n', 'osrefinement-kiosk:y', 'osrefinement-energy:y', 'osrefinement-wifi:y']],
    ['lockdown', X86, ['shelllauncher', 'unifiedwritefilter', 'keyboardfilter', 'bootoption'], ['lockdown-information:y', 'lockdown-startup:y', 'lockdown-unifiedwrite:y', 'lockdown-keyboard:y', 'lockdown-embeddedlogon:y']],
    ['lockdown', X86, ['automaticlogon'], ['lockdown-information:y', 'lockdown-startup:y', 'lockdown-unifiedwrite:n', 'lockdown-keyboard:n', 'lockdown-embeddedlogon:n']],
    // Two entries only, and nothing is added for the missing keyboard entry.
    ['lockdown', ARM, ['keyboardfilter', 'bootoption'], ['lockdown-information:y', 'lockdown-startup:y']],
    ['lockdown', JETSON, ['keyboardfilter'], ['lockdown-information:y', 'lockdown-startup:n', 'lockdown-keyboard:y']],
    ['lockdown', WIN, ['keyboardfilter', 'bootoption'], ['lockdown-information:y', 'lockdown-startup:n', 'lockdown-unifiedwrite:n', 'lockdown-keyboard:n', 'lockdown-embeddedlogon:n']],
  ])('%s on %j with %j', (plugin, platform, functions, expected) => {
    expect(show(plugin, platform, functions)).toEqual(expected)
  })

  it('marks the start-up entry when the state holds lockdownfeature', () => {
    const menu = buildMenu('lockdown', ARM)
    applyStateSupport(menu, { keyboardfilter: {} })
    expect(menu[1].support).toBe(false)
    applyStateSupport(menu, { lockdownfeature: { keyboardfilter: true } })
    expect(menu[1].support).toBe(true)
  })
})
