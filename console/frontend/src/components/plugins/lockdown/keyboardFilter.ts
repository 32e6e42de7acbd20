/** The predefined key list of the keyboard filter page and the bodies it sends. */

export interface PredefinedKey {
  id: string
  desc: string
  keycode: string
  /** Ticked in the dialog: the key is blocked. */
  blocked: boolean
}

type Obj = Record<string, unknown>

/**
 * The rows of the key dialog from the state's `predefinedkey`: a key is blocked
 * when its `keycode` is "disable" (on a Windows host the value is "Blocked").
 */
export function predefinedKeys(state: unknown): PredefinedKey[] {
  if (typeof state !== 'object' || state === null) return []
  return Object.entries(state as Obj).map(([id, v]) => {
    if (typeof v === 'string') return { id, desc: id, keycode: v, blocked: v === 'Blocked' }
    const entry = (typeof v === 'object' && v !== null ? v : {}) as Obj
    const keycode = typeof entry.keycode === 'string' ? entry.keycode : ''
    const desc = typeof entry.desc === 'string' ? entry.desc : id
    return { id, desc, keycode, blocked: keycode === 'disable' }
  })
}

/** Every listed key, "disable" when ticked and "enable" when not. */
export function predefinedKeyBody(keys: PredefinedKey[]) {
  return { predefinedkey: Object.fromEntries(keys.map((k) => [k.id, k.blocked ? 'disable' : 'enable'])) }
}

/** On a Windows host only the ticked keys are sent, each as "Blocked". */
export function windowsPredefinedKeyBody(keys: PredefinedKey[]) {
  return { predefinedkey: Object.fromEntries(keys.filter((k) => k.blocked).map((k) => [k.id, 'Blocked'])) }
}
