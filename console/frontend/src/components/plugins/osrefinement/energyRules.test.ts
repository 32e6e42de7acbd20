import { describe, expect, it } from 'vitest'
import {
  allButton,
  applyQuestion,
  energyCounts,
  energyItemKey,
  energyStateItem,
  readEnergyState,
  showsBios,
  type EnergyItem,
} from './energyRules'

const UBUNTU = { os: 'Ubuntu', arch: 'x86_64' }
const WINDOWS = { os: 'Windows', arch: 'x86_64' }
const NXP = { os: 'NXP i.MX Release Distro', arch: 'aarch64' }
const JETSON = { os: 'Ubuntu', arch: 'aarch64' }

const item = (state: boolean, enable = true): EnergyItem => ({ id: 'x', nameKey: null, noteKey: null, state, enable, mutable: true })

describe('energyCounts', () => {
  it.each([
    ['2 of 3 applied', [item(true), item(true), item(false)], { total: 3, applied: 2, mode: 'keep' }],
    ['none of 3', [item(false), item(false), item(false)], { total: 3, applied: 0, mode: 'start' }],
    ['all 3', [item(true), item(true), item(true)], { total: 3, applied: 3, mode: 'good' }],
    ['1 of 2 (50 % keeps going)', [item(true), item(false)], { total: 2, applied: 1, mode: 'keep' }],
    ['items not enabled do not count', [item(true), item(true, false), item(false, false)], { total: 1, applied: 1, mode: 'good' }],
    ['nothing to apply', [], { total: 0, applied: 0, mode: 'start' }],
  ])('%s', (_n, items, counts) => {
    expect(energyCounts(items)).toMatchObject(counts)
  })

  it('gives the share in percent', () => {
    expect(energyCounts([item(true), item(true), item(false)]).percent).toBeCloseTo(66.67, 1)
  })
})

describe('allButton', () => {
  it.each([
    ['Ubuntu, all applied: cancel all', UBUNTU, 'good', true, 'osrefinement.energy.cancelAll', false, { state: false }],
    ['Ubuntu, some left', UBUNTU, 'keep', true, 'osrefinement.energy.applyAll', false, { state: true }],
    ['Windows, some left', WINDOWS, 'start', true, 'osrefinement.energy.applyAll', false, {}],
    ['Windows, apply all not allowed', WINDOWS, 'start', false, 'osrefinement.energy.applyAll', true, {}],
  ] as const)('%s', (_n, platform, mode, allowed, label, disabled, body) => {
    const b = allButton(platform, mode, allowed)
    expect(b).toMatchObject({ label, disabled })
    expect(b.change).toEqual({ action: 'powersaving', body })
  })

  it('on Windows with everything applied sends nothing', () => {
    expect(allButton(WINDOWS, 'good', true)).toMatchObject({ disabled: true, change: null })
  })
})

describe('platform rules', () => {
  it.each([
    [UBUNTU, 'powersaving', true],
    [WINDOWS, 'powersaving', true],
    [JETSON, 'all', false],
    [NXP, 'all', false],
  ])('%j asks for %s', (platform, item, bios) => {
    expect(energyStateItem(platform)).toBe(item)
    expect(showsBios(platform)).toBe(bios)
  })

  it.each([
    [UBUNTU, undefined, 'common.autoRestartSystemGUI'],
    [WINDOWS, undefined, 'osrefinement.energy.applyQuestion'],
    [NXP, 'hdmionoff', 'osrefinement.energy.NXP.hdmionoff'],
  ])('%j asks %s before applying', (platform, nxpItem, key) => {
    expect(applyQuestion(platform, nxpItem)).toBe(key)
  })
})

describe('item names', () => {
  it.each([
    ['PowerModeBestEfficiency', 'powerMode'],
    ['UsbOptionSelectiveSuspend', 'usbOption'],
    ['UsbBatterySaver', 'usbDevices'],
    ['ScreenSaverOff', 'turnOffScreen'],
    ['SomethingElse', null],
  ])('%s is named by %s', (name, key) => {
    expect(energyItemKey(name)).toBe(key)
  })

  it('reads the system and BIOS items, keeping unknown names as they are', () => {
    const v = readEnergyState(
      {
        powersaving: {
          apply_all: { enable: true },
          system: [{ name: 'DarkMode', state: true, enable: true, mutable: false }, { name: 'Vendor', state: false, enable: false }],
          bios: [{ name: 'CStates', state: true, enable: true }],
        },
      },
      WINDOWS,
    )
    expect(v.applyAllEnabled).toBe(true)
    expect(v.items).toEqual([
      { id: 'DarkMode', nameKey: 'osrefinement.energy.item.darkMode', noteKey: 'osrefinement.energy.itemNote.darkMode', state: true, enable: true, mutable: false },
      { id: 'Vendor', nameKey: null, noteKey: null, state: false, enable: false, mutable: false },
    ])
    expect(v.bios.map((b) => b.id)).toEqual(['CStates'])
  })

  it('reads the three NXP items from the listing', () => {
    const v = readEnergyState({ energysleep: { state: true }, hdmionoff: { state: false }, energymode: { state: false }, status: 200 }, NXP)
    expect(v.items.map((i) => [i.id, i.state, i.noteKey])).toEqual([
      ['energysleep', true, 'osrefinement.energy.NXP.energysleep'],
      ['hdmionoff', false, 'osrefinement.energy.NXP.hdmionoff'],
      ['energymode', false, 'osrefinement.energy.NXP.energymode'],
    ])
  })
})
