/**
 * Windows-host settings that the footer's Apply sends: the lockdown features
 * and the Ctrl+Alt+Del screen options.
 */

type Obj = Record<string, unknown>
const obj = (v: unknown): Obj => (typeof v === 'object' && v !== null ? (v as Obj) : {})

export const LOCKDOWN_FEATURES = ['keyboardfilter', 'unifiedwritefilter', 'embeddedlogon'] as const
export type LockdownFeature = (typeof LOCKDOWN_FEATURES)[number]

/** A feature switch: on, off, or "uncertain" (drawn undecided, with a note). */
export type FeatureState = boolean | 'uncertain'

export interface LockdownFeatures {
  features: Record<LockdownFeature, FeatureState>
  /** A reboot is pending: the switches are greyed. */
  needReboot: boolean
}

function featureState(v: unknown): FeatureState {
  const s = typeof v === 'object' && v !== null ? (v as Obj).state : v
  if (s === 'uncertain') return 'uncertain'
  return s === true || s === 'true' || s === 1
}

export function readLockdownFeatures(state: unknown): LockdownFeatures {
  const s = obj(state)
  const features = Object.fromEntries(LOCKDOWN_FEATURES.map((f) => [f, featureState(s[f])])) as Record<
    LockdownFeature,
    FeatureState
  >
  return { features, needReboot: s.need_reboot === true || s.needReboot === true }
}

/** The body of POST "lockdownfeature"; an undecided switch stays off. */
export function lockdownFeatureBody(features: Record<LockdownFeature, FeatureState>) {
  return Object.fromEntries(LOCKDOWN_FEATURES.map((f) => [f, features[f] === true]))
}

/** The eight switches of the Ctrl+Alt+Del screen, in the order the page shows them. */
export const CTRL_ALT_DEL_OPTIONS = [
  'lock',
  'sign_out',
  'switch_user',
  'task_manager',
  'power_button',
  'ease_of_access_button',
  'language_button',
  'change_a_password',
] as const
export type CtrlAltDelOption = (typeof CTRL_ALT_DEL_OPTIONS)[number]

export function readCtrlAltDel(state: unknown): Record<CtrlAltDelOption, boolean> {
  const s = obj(state)
  return Object.fromEntries(
    CTRL_ALT_DEL_OPTIONS.map((o) => [o, s[o] === true || obj(s[o]).state === true]),
  ) as Record<CtrlAltDelOption, boolean>
}

export function ctrlAltDelBody(options: Record<CtrlAltDelOption, boolean>) {
  return Object.fromEntries(CTRL_ALT_DEL_OPTIONS.map((o) => [o, options[o] === true]))
}
