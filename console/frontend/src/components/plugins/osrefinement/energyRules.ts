/**
 * The energy page without the page: which state item to ask, the items and
 * their names, the counters and mode, and what "Apply All" sends.
 */
import type { Platform } from '../../../menus/menuTable'

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const obj = (v: unknown): Record<string, unknown> => (isObject(v) ? v : {})

export const isNxp = ({ os }: Platform) => (os ?? '').includes('NXP')
const ubuntuX86 = ({ os, arch }: Platform) => os === 'Ubuntu' && arch === 'x86_64'

/** The state item the page asks for. */
export function energyStateItem(p: Platform): 'powersaving' | 'all' {
  return p.os === 'Windows' || ubuntuX86(p) ? 'powersaving' : 'all'
}

/** The BIOS panel is shown on Windows and on Ubuntu x86_64. */
export const showsBios = (p: Platform) => p.os === 'Windows' || ubuntuX86(p)

export interface EnergyItem {
  /** The plugin's name of the item (the id a Windows switch sends). */
  id: string
  /** The message key of its name, or null to show `id` itself. */
  nameKey: string | null
  /** The message key of its note, or null for no note. */
  noteKey: string | null
  state: boolean
  enable: boolean
  mutable: boolean
}

/** First match wins: "Usb" must come after "UsbOption". */
const NAME_KEYS: [string, string][] = [
  ['PowerMode', 'powerMode'],
  ['ScreenTimeout', 'screenTimeout'],
  ['SleepTimeout', 'sleepTimeout'],
  ['ScreenSaver', 'turnOffScreen'],
  ['Brightness', 'screenBrightness'],
  ['Cabc', 'displayContent'],
  ['RefreshRate', 'screenRefreshRate'],
  ['DarkMode', 'darkMode'],
  ['EthOption', 'ethOption'],
  ['UsbOption', 'usbOption'],
  ['Usb', 'usbDevices'],
]

/** The message key of an item's name and note, from the first key its name holds. */
export function energyItemKey(name: string): string | null {
  return NAME_KEYS.find(([part]) => name.includes(part))?.[1] ?? null
}

/** The three fixed items of an NXP board, in the order the page shows them. */
export const NXP_ITEMS = ['energysleep', 'hdmionoff', 'energymode'] as const

const toItem = (v: unknown): EnergyItem => {
  const i = obj(v)
  const id = typeof i.name === 'string' ? i.name : ''
  const key = energyItemKey(id)
  return {
    id,
    nameKey: key && `osrefinement.energy.item.${key}`,
    noteKey: key && `osrefinement.energy.itemNote.${key}`,
    state: i.state === true,
    enable: i.enable === true,
    mutable: i.mutable === true,
  }
}

export interface EnergyView {
  items: EnergyItem[]
  bios: EnergyItem[]
  /** Whether the plugin allows "Apply All" (Windows). */
  applyAllEnabled: boolean
}

/** The items of a state result: `powersaving`, or the NXP board's three. */
export function readEnergyState(state: Record<string, unknown>, p: Platform): EnergyView {
  if (isNxp(p)) {
    return {
      items: NXP_ITEMS.map((id) => ({
        id,
        nameKey: `osrefinement.energy.NXPName.${id}`,
        noteKey: `osrefinement.energy.NXP.${id}`,
        state: obj(state[id]).state === true,
        enable: true,
        mutable: true,
      })),
      bios: [],
      applyAllEnabled: false,
    }
  }
  const ps = obj(state.powersaving)
  const list = (v: unknown) => (Array.isArray(v) ? v.filter(isObject).map(toItem) : [])
  return { items: list(ps.system), bios: list(ps.bios), applyAllEnabled: obj(ps.apply_all).enable === true }
}

export type EnergyMode = 'start' | 'keep' | 'good'

export interface EnergyCounts {
  total: number
  applied: number
  percent: number
  mode: EnergyMode
}

/** Enabled items, those applied, the share in percent and the mode it gives. */
export function energyCounts(items: readonly EnergyItem[]): EnergyCounts {
  const enabled = items.filter((i) => i.enable)
  const total = enabled.length
  const applied = enabled.filter((i) => i.state).length
  // Nothing to apply counts as a start, not as done.
  const percent = total === 0 ? 0 : (applied / total) * 100
  const mode: EnergyMode = percent >= 100 ? 'good' : percent >= 50 ? 'keep' : 'start'
  return { total, applied, percent, mode }
}

export interface AllButton {
  /** Message key of the label. */
  label: 'osrefinement.energy.applyAll' | 'osrefinement.energy.cancelAll'
  disabled: boolean
  /** What pressing it sends: the action and its body; null sends nothing. */
  change: { action: string; body: unknown } | null
}

/** The one button of the recommendations panel (not on NXP boards). */
export function allButton(p: Platform, mode: EnergyMode, applyAllEnabled: boolean): AllButton {
  if (p.os === 'Windows') {
    const disabled = mode === 'good' || !applyAllEnabled
    return {
      label: 'osrefinement.energy.applyAll',
      disabled,
      change: mode === 'good' ? null : { action: 'powersaving', body: {} },
    }
  }
  const cancel = p.os === 'Ubuntu' && mode === 'good'
  return {
    label: cancel ? 'osrefinement.energy.cancelAll' : 'osrefinement.energy.applyAll',
    disabled: false,
    change: { action: 'powersaving', body: p.os === 'Ubuntu' ? { state: !cancel } : {} },
  }
}

/** The question before applying: plain, the GUI restart on Ubuntu x86_64, or the NXP item's text. */
export function applyQuestion(p: Platform, nxpItem?: string): string {
  if (isNxp(p) && nxpItem) return `osrefinement.energy.NXP.${nxpItem}`
  if (ubuntuX86(p)) return 'common.autoRestartSystemGUI'
  return 'osrefinement.energy.applyQuestion'
}

/** The state item asked after a successful apply. */
export const afterApplyItem = (p: Platform) => (isNxp(p) ? 'all' : 'powersaving')
