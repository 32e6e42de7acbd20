/**
 * The Wi-Fi filter page without the page: which network names may be typed,
 * and the allow list they go into.
 */

/** Names longer than this are refused (the box takes 32, the name must stay shorter). */
export const NAME_MAX = 31
const NAME_CHARS = /^[A-Za-z0-9 _!+=():~-]*$/

/** Whether a typed name may stand: shorter than 32 characters, only the allowed characters. */
export function acceptsName(text: string): boolean {
  return text.length <= NAME_MAX && NAME_CHARS.test(text)
}

/**
 * The text box after a keystroke: the new text when it is acceptable, else
 * the previous one (the keystroke is undone); blanks alone are cleared.
 */
export function typedName(previous: string, next: string): string {
  if (!acceptsName(next)) return previous
  return next.trim() === '' ? '' : next
}

/** Adds a trimmed name once; the list stays sorted. Empty names are ignored. */
export function addName(list: readonly string[], name: string): string[] {
  const clean = name.trim()
  if (clean === '' || list.includes(clean)) return sortNames(list)
  return sortNames([...list, clean])
}

export function removeName(list: readonly string[], name: string): string[] {
  return list.filter((n) => n !== name)
}

export const sortNames = (list: readonly string[]) => [...list].sort((a, b) => a.localeCompare(b))

export interface WifiView {
  available: boolean
  denyAll: boolean
  denyAllEnabled: boolean
  allowList: string[]
  ssidList: string[]
}

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : [])

/** Reads the state item "wifiaccess" (and "wifissidlist", which carries only `ssid_list`). */
export function readWifi(state: Record<string, unknown>): Partial<WifiView> {
  const w = state.wifiaccess ?? state.wifissidlist
  if (typeof w !== 'object' || w === null) return {}
  const r = w as Record<string, unknown>
  const view: Partial<WifiView> = {}
  if ('enable' in r) view.available = r.enable === true
  const deny = (r.deny_all ?? {}) as Record<string, unknown>
  if ('deny_all' in r) {
    view.denyAll = deny.state === true
    view.denyAllEnabled = deny.enable !== false
  }
  if ('allow_list' in r) view.allowList = sortNames(strings(r.allow_list))
  if ('ssid_list' in r) view.ssidList = strings(r.ssid_list)
  return view
}

/** Networks that can still be added: seen, and not yet allowed. */
export const addable = (ssids: readonly string[], allowed: readonly string[]) => ssids.filter((s) => !allowed.includes(s))

/** What Apply sends. */
export function wifiChange(denyAll: boolean, allowList: readonly string[]) {
  return { action: 'wifiaccess', body: { deny_all: denyAll, allow_list: [...allowList] } }
}
