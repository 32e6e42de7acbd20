/**
 * The kiosk page (Windows host) without the page: reading the state, the
 * rule that only one kind of kiosk is on, and what Apply sends.
 */

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const obj = (v: unknown): Record<string, unknown> => (isObject(v) ? v : {})
const str = (v: unknown) => (typeof v === 'string' ? v : '')

/** What the shell does when the kiosk program closes (the plugin's numbers). */
export const CLOSE_ACTIONS = [
  { value: 3, key: 'osrefinement.kiosk.noAction' },
  { value: 2, key: 'osrefinement.kiosk.shutdown' },
  { value: 1, key: 'osrefinement.kiosk.reboot' },
  { value: 0, key: 'osrefinement.kiosk.restartShell' },
] as const

export interface Launcher {
  path: string
  /** One of CLOSE_ACTIONS' values, or null while no program is chosen. */
  action: number | null
}

export interface KioskView {
  on: boolean
  enable: boolean
  users: string[]
  currentUser: string
  uwp: { on: boolean; enable: boolean; user: string; aumid: string }
  shell: { on: boolean; enable: boolean; launchers: Record<string, Launcher> }
}

/** Reads the state item "kiosk". */
export function readKiosk(state: Record<string, unknown>): KioskView | undefined {
  if (!isObject(state.kiosk)) return undefined
  const k = state.kiosk
  const users = obj(k.users)
  const settings = obj(k.settings)
  const uwp = obj(settings.uwp)
  const shell = obj(settings.shell)
  const launchers: Record<string, Launcher> = {}
  for (const [user, v] of Object.entries(obj(shell.launcher))) {
    const l = obj(v)
    const act = typeof l.default_act === 'number' ? l.default_act : Number.parseInt(str(l.default_act), 10)
    launchers[user] = { path: str(l.path), action: Number.isInteger(act) ? act : null }
  }
  return {
    on: k.state === true,
    enable: k.enable !== false,
    users: Array.isArray(users.list) ? users.list.map(String) : [],
    currentUser: str(users.value),
    uwp: { on: uwp.state === true, enable: uwp.enable !== false, user: str(uwp.user), aumid: str(uwp.aumid) },
    shell: { on: shell.state === true, enable: shell.enable !== false, launchers },
  }
}

/** Users a kiosk may be assigned to: every user but the one signed in now. */
export const assignableUsers = (v: KioskView) => v.users.filter((u) => u !== v.currentUser)

/** Turning one kind on turns the other off; turning one off leaves the other. */
export function switchKind(v: KioskView, kind: 'uwp' | 'shell', on: boolean): void {
  v[kind].on = on
  if (on) v[kind === 'uwp' ? 'shell' : 'uwp'].on = false
}

/** The body Apply sends with "kiosk". */
export function kioskBody(v: KioskView) {
  if (!v.on) return { state: false }
  const launcher: Record<string, { path: string; default_act: number | '' }> = {}
  for (const user of Object.keys(v.shell.launchers).length ? Object.keys(v.shell.launchers) : assignableUsers(v)) {
    const l = v.shell.launchers[user]
    const chosen = l && l.path !== ''
    launcher[user] = { path: chosen ? l.path : '', default_act: chosen && l.action !== null ? l.action : '' }
  }
  return {
    state: true,
    settings: {
      uwp: { state: v.uwp.on, user: v.uwp.user, aumid: v.uwp.aumid },
      shell: { state: v.shell.on, launcher },
    },
  }
}

/** The change-list names of what differs from the saved state. */
export function kioskChanges(saved: KioskView, now: KioskView): string[] {
  const changed: string[] = []
  if (saved.on !== now.on) changed.push('kiosk')
  if (saved.uwp.on !== now.uwp.on) changed.push('uwp')
  if (saved.shell.on !== now.shell.on) changed.push('win32')
  if (saved.uwp.user !== now.uwp.user) changed.push('uwpUser')
  if (saved.uwp.aumid !== now.uwp.aumid) changed.push('uwpApp')
  if (JSON.stringify(saved.shell.launchers) !== JSON.stringify(now.shell.launchers)) changed.push('shell')
  return changed
}

/** The apps of a user (answer of "kioskuserappx?user="): names and ids. */
export function readUserApps(state: Record<string, unknown>): { name: string; aumid: string }[] {
  const list = obj(state.uwp_apps).list ?? obj(obj(state.kioskuserappx).uwp_apps).list
  if (!Array.isArray(list)) return []
  return list
    .map((a) => (isObject(a) ? { name: str(a.name) || str(a.aumid), aumid: str(a.aumid) || str(a.name) } : { name: String(a), aumid: String(a) }))
    .filter((a) => a.aumid !== '')
}
