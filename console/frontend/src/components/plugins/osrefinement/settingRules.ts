/**
 * The general settings page without the page: which panels a platform shows
 * and greys, what the state says, what each change sends, which question
 * comes first, and how an answer is judged.
 */
import type { Platform } from '../../../menus/menuTable'
import type { CapabilityEntry } from '../../../store/page'

const has = (text: string | undefined, part: string) => (text ?? '').includes(part)
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const obj = (v: unknown): Record<string, unknown> => (isObject(v) ? v : {})

/** A panel or block: shown (not null) and greyed (drawn faded, not reacting). */
export interface Block {
  greyed: boolean
}

export interface SettingLayout {
  touch: Block | null
  system: Block & { crashscreen: boolean; windows: boolean }
  notification: (Block & { windows: boolean }) | null
  fastStartup: Block | null
  power: boolean
  display: Block | null
  uart: boolean
  optimization: { windows: boolean; updateGreyed: boolean; hibernate: Block | null } | null
  devices: Block | null
  packages: boolean
}

/** Which panels the platform shows, and which the plugin's functions leave greyed. */
export function settingLayout({ os, arch, processor }: Platform, functions: readonly string[]): SettingLayout {
  const nvidia = has(processor, 'NVIDIA')
  const arm = arch === 'aarch64'
  const windows = os === 'Windows'
  const offers = (...names: string[]) => names.some((n) => functions.includes(n))
  return {
    touch: !arm && !nvidia ? { greyed: !offers('touchscreen', 'touchcontrol') } : null,
    system: { greyed: !offers('crashscreen', 'blackbsod'), crashscreen: os === 'Ubuntu' || arm, windows },
    notification: !arm || nvidia ? { greyed: !offers('notification'), windows } : null,
    fastStartup: arm && !nvidia ? { greyed: !offers('faststartup') } : null,
    power: nvidia,
    display: arm && !nvidia ? { greyed: !offers('displaymanager') } : null,
    uart: arm && offers('uart'),
    optimization:
      !arm || nvidia
        ? {
            windows,
            updateGreyed: !offers('softwareupdate'),
            hibernate: !nvidia && !windows ? { greyed: !offers('hibernate') } : null,
          }
        : null,
    devices: !arm && !nvidia ? { greyed: !offers('devicecontrol') } : null,
    packages: nvidia,
  }
}

/** The switches of the page, by item name. */
export type SwitchItem =
  | 'touch'
  | 'gesture'
  | 'crashscreen'
  | 'notification'
  | 'softwareupdate'
  | 'hibernate'
  | 'bootdelay'
  | 'currentdevices'
  | 'addDevice'
  | 'blackbsod'
  | 'onedrive'

export interface UartPort {
  port: string
  mode: string
  modes: string[]
}

export interface CoreSwitch {
  name: string
  /** false/true, or "NA" when the device cannot say. */
  state: boolean | 'NA'
}

/** What the page shows; only the members the state holds are set. */
export interface SettingView {
  switches: Partial<Record<SwitchItem, boolean>>
  needReboot?: boolean
  allowList?: Record<string, boolean>
  displayList?: string[]
  display?: string
  uart?: UartPort[]
  powerModes?: string[]
  powerMode?: string
  cores?: CoreSwitch[]
  /** Progress of the two long changes, when the state reports one. */
  progress: Partial<Record<'softwareupdate' | 'hibernate', number>>
}

const bool = (v: unknown) => v === true

/**
 * Reads a state result (the full listing or a single item) into the page's
 * view. Members the result lacks stay unset, so the page keeps what it had.
 */
export function readSettingState(state: Record<string, unknown>): SettingView {
  const view: SettingView = { switches: {}, progress: {} }
  const sw = view.switches
  if (isObject(state.touchcontrol)) {
    const touch = obj(state.touchcontrol)
    sw.touch = bool(obj(touch.touch).state)
    sw.gesture = bool(obj(touch.gesture).state)
    view.needReboot = bool(obj(touch.gesture).need_reboot)
  }
  if (isObject(state.crashscreen)) sw.crashscreen = bool(state.crashscreen.state)
  if (isObject(state.blackbsod)) sw.blackbsod = bool(state.blackbsod.state)
  if (isObject(state.onedrive)) sw.onedrive = bool(state.onedrive.state)
  // The switch stops notifications: it shows the opposite of the state.
  if (isObject(state.notification)) sw.notification = !bool(state.notification.state)
  for (const item of ['softwareupdate', 'hibernate'] as const) {
    const member = state[item]
    if (!isObject(member)) continue
    sw[item] = bool(member.state)
    const progress = obj(member.sync).progress
    if (typeof progress === 'number') view.progress[item] = progress
  }
  // Read after the touch member, so the hibernation flag decides.
  if (isObject(state.hibernate) && typeof state.hibernate.need_reboot === 'boolean')
    view.needReboot = state.hibernate.need_reboot
  if (isObject(state.devicecontrol)) {
    const dc = obj(state.devicecontrol)
    sw.currentdevices = bool(obj(dc.currentdevices).state)
    const whitelist = obj(dc.whitelist)
    sw.addDevice = bool(whitelist.state)
    view.allowList = Object.fromEntries(Object.entries(obj(whitelist.list)).map(([id, on]) => [id, on === true]))
  }
  if (isObject(state.faststartup)) sw.bootdelay = bool(state.faststartup.state)
  if (isObject(state.displaymanager)) {
    const dm = obj(state.displaymanager)
    const list = Array.isArray(dm.displaylist) ? dm.displaylist.filter((d): d is string => typeof d === 'string' && d !== '') : []
    view.displayList = list
    view.display = typeof dm.display === 'string' && dm.display !== '' ? dm.display : (list[0] ?? '')
  }
  if (isObject(state.uart)) {
    view.uart = Object.entries(state.uart)
      .filter(([, v]) => isObject(v))
      .map(([port, v]) => {
        const p = obj(v)
        const modes = Array.isArray(p.list) ? p.list.filter((m): m is string => typeof m === 'string') : []
        return { port, mode: typeof p.state === 'string' ? p.state : '', modes }
      })
  }
  if (isObject(state.powermanagement)) {
    const pm = obj(state.powermanagement)
    const list = obj(pm.powermodelist)
    const names = Array.isArray(list.name) ? list.name.map(String) : []
    const ids = Array.isArray(list.id) ? list.id.map(String) : []
    view.powerModes = names
    view.powerMode = currentPowerMode(String(pm.powermode ?? ''), ids, names)
    view.cores = Object.entries(obj(pm.cpucore)).map(([name, v]) => {
      const s = obj(v).state
      return { name, state: s === true ? true : s === false ? false : 'NA' }
    })
  }
  return view
}

/** The name of the current power mode: its id's name, or the name at that position. */
export function currentPowerMode(mode: string, ids: string[], names: string[]): string {
  const byId = ids.indexOf(mode)
  if (byId >= 0 && byId < names.length) return names[byId]
  if (/^\d+$/.test(mode) && Number(mode) < names.length) return names[Number(mode)]
  return names.includes(mode) ? mode : ''
}

/** One request of the page: the action's name and its body. */
export interface Change {
  action: string
  body: unknown
}

/** The current values a change needs besides its own (touch and gesture go together). */
export type Switches = Partial<Record<SwitchItem, boolean>>

/** What switching `item` to `value` sends (null: only the page changes). */
export function switchChange(item: SwitchItem, value: boolean, now: Switches): Change | null {
  const touchcontrol = (touch: boolean, gesture: boolean) => ({
    action: 'touchcontrol',
    body: { touchcontrol: { touch: { state: touch }, gesture: { state: gesture } } },
  })
  switch (item) {
    case 'addDevice':
      return null
    case 'touch':
      return touchcontrol(value, now.gesture === true)
    case 'gesture':
      return touchcontrol(now.touch === true, value)
    case 'crashscreen':
      return { action: 'crashscreen', body: { crashscreen: { state: value } } }
    case 'notification':
      // The switch stops notifications; the plugin wants whether they are on.
      return { action: 'notification', body: { state: !value } }
    case 'bootdelay':
      return { action: 'faststartup', body: { state: value } }
    case 'currentdevices':
      return { action: 'devicecontrol', body: { currentdevices: { state: value }, whitelist: { state: false } } }
    default:
      return { action: item, body: { state: value } }
  }
}

/** Saving the allow list: the whole list, with the current-devices switch as it is. */
export function allowListChange(currentdevices: boolean, list: Record<string, boolean>): Change {
  return {
    action: 'devicecontrol',
    body: { currentdevices: { state: currentdevices }, whitelist: { state: true, list: { ...list } } },
  }
}

export function coreChange(core: string, value: boolean): Change {
  return { action: 'powermanager', body: { cpucore: { [core]: { state: value } } } }
}

/** "None" in the five languages: choosing it switches the display setup off. */
export const NONE_TEXTS = ['None', '無', '无', 'なし', '없음'] as const

export function displayChange(selection: string): Change {
  const none = (NONE_TEXTS as readonly string[]).includes(selection)
  return { action: 'displaymanager', body: none ? { state: false, display: null } : { state: true, display: selection } }
}

/** The power mode by its position in the mode list, as text; null when the name is unknown. */
export function powerModeChange(names: readonly string[], chosen: string): Change | null {
  const index = names.indexOf(chosen)
  return index < 0 ? null : { action: 'powermanager', body: { powermode: String(index) } }
}

export function uartChange(ports: readonly UartPort[]): Change {
  return { action: 'uart', body: Object.fromEntries(ports.map((p) => [p.port, { state: p.mode }])) }
}

/** A message key with its parameters, or a text the plugin gave. */
export type Question = { key: string; params?: Record<string, string> } | { text: string }

/** The action whose capability entry may carry a question of its own. */
const CAPABILITY_NAME: Partial<Record<SwitchItem, string>> = {
  touch: 'touchcontrol',
  gesture: 'touchcontrol',
  bootdelay: 'faststartup',
}

/** The question asked before a switch sends anything. */
export function switchQuestion(
  item: SwitchItem | 'allowList' | 'core',
  value: boolean,
  labels: { hibernate: string; update: string },
  capability: readonly CapabilityEntry[] = [],
): Question {
  switch (item) {
    case 'notification':
    case 'currentdevices':
    case 'allowList':
      return { key: 'osrefinement.setting.general.error.notification' }
    case 'hibernate':
      return { key: 'common.needWaite', params: { type: labels.hibernate } }
    case 'softwareupdate':
      return { key: 'common.needWaite', params: { type: labels.update } }
    case 'core':
      return { key: 'common.isConfirm' }
  }
  const name = CAPABILITY_NAME[item as SwitchItem] ?? item
  const entry = capability.find((e) => e.n === name)
  const own = entry ? capabilityQuestion(entry) : undefined
  if (own) return { text: own }
  return { key: value ? 'common.setOpen' : 'common.setClose' }
}

/** A capability entry's own question: `dialog.info`, or `info` beside a `dialog`. */
function capabilityQuestion(entry: CapabilityEntry): string | undefined {
  if (isObject(entry.dialog) && typeof entry.dialog.info === 'string' && entry.dialog.info) return entry.dialog.info
  if (entry.dialog && typeof entry.info === 'string' && entry.info) return entry.info
  return undefined
}

/**
 * How the page reacts to a switch's answer:
 * success, error (with the plugin's text when it has one), follow (a long
 * change still running: the progress overlay takes over), storage (too little
 * room for hibernation: a warning and the switch goes back).
 */
export type Outcome = 'success' | 'error' | 'follow' | 'storage'

export function switchOutcome(item: SwitchItem, status: number | undefined): Outcome {
  if (item === 'hibernate' && status === 507) return 'storage'
  if ((item === 'softwareupdate' || item === 'hibernate') && status === 202) return 'follow'
  return status === 200 ? 'success' : 'error'
}

/** Saving a list (display, power mode, serial ports) succeeded. */
export const listSaved = (status: number | undefined) => status === 200 || status === 202

/** The long change whose progress is below 100, if any (the first one wins). */
export function runningChange(view: SettingView): { item: 'softwareupdate' | 'hibernate'; progress: number } | null {
  for (const item of ['softwareupdate', 'hibernate'] as const) {
    const p = view.progress[item]
    if (p !== undefined && p < 100) return { item, progress: Math.max(0, p) }
  }
  return null
}

/** The error text of an answer: its own `errmsg` (or `errMsg`), else none. */
export function answerError(result: unknown): string | undefined {
  const r = obj(result)
  const text = r.errmsg ?? r.errMsg
  return typeof text === 'string' && text !== '' ? text : undefined
}

/** The status of an answer body's `result`. */
export function answerStatus(body: unknown): number | undefined {
  const s = obj(obj(body).result).status
  return typeof s === 'number' ? s : undefined
}

/** What Apply sends for one changed group on a Windows host. */
export function groupChange(group: string, now: Switches, allowList: Record<string, boolean>): Change {
  switch (group) {
    case 'touchcontrol':
      return switchChange('touch', now.touch === true, now) as Change
    case 'notification':
      return switchChange('notification', now.notification === true, now) as Change
    case 'devicecontrol':
      return now.currentdevices && now.addDevice
        ? allowListChange(true, allowList)
        : (switchChange('currentdevices', now.currentdevices === true, now) as Change)
    default:
      return { action: group, body: { state: now[group as SwitchItem] === true } }
  }
}

/** The state item to read back after an action (the power manager's state is "powermanagement"). */
export const stateItemOf = (action: string) => (action === 'powermanager' ? 'powermanagement' : action)

export interface PackageRow {
  version: string
  path: string[]
}

/** A package search answer, last entry first; an empty list or a null first entry finds nothing. */
export function readPackages(list: unknown): PackageRow[] {
  if (!Array.isArray(list) || list.length === 0 || list[0] === null) return []
  return [...list]
    .reverse()
    .filter(isObject)
    .map((p) => ({
      version: typeof p.version === 'string' ? p.version : '-',
      path: Array.isArray(p.path) ? p.path.map(String) : [],
    }))
}
