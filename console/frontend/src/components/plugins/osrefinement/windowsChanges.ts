/**
 * On a Windows host the pages do not send a switch at once: each change is
 * kept by group name in the store's change list and sent by the footer's
 * Apply. This module keeps that list and builds the summary of an apply.
 */

/** The groups of the general settings page, in the order Apply sends them. */
export const SETTING_GROUPS = [
  'touchcontrol',
  'blackbsod',
  'notification',
  'onedrive',
  'softwareupdate',
  'hibernate',
  'devicecontrol',
] as const
export type SettingGroup = (typeof SETTING_GROUPS)[number]

/** The group a switch of the general settings page belongs to. */
export function settingGroup(item: string): SettingGroup | undefined {
  if (item === 'touch' || item === 'gesture') return 'touchcontrol'
  if (item === 'currentdevices' || item === 'addDevice' || item === 'allowList') return 'devicecontrol'
  return (SETTING_GROUPS as readonly string[]).includes(item) ? (item as SettingGroup) : undefined
}

/** The store operations the list needs (the page store's change-list mutations). */
export interface ChangeList {
  windowsChangeItemList: string[]
  PUSH_CHANGE_ITEM_LIST(name: string): void
  SPLICE_CHANGE_ITEM_LIST(index: number): void
}

/** Records `group` as changed, or drops it when it is back to what the state says. */
export function recordChange(list: ChangeList, group: string, changed: boolean): void {
  const at = list.windowsChangeItemList.indexOf(group)
  if (changed && at < 0) list.PUSH_CHANGE_ITEM_LIST(group)
  if (!changed && at >= 0) list.SPLICE_CHANGE_ITEM_LIST(at)
}

/** The outcome of one group's request during an apply. */
export interface GroupOutcome {
  group: string
  ok: boolean
  errmsg?: string
}

export interface ApplySummary {
  /** One line per group that succeeded, and one per group that failed. */
  successLines: string[]
  errorLines: string[]
  /** Anything succeeded: the device restarts to take the changes. */
  reboot: boolean
}

/**
 * The two summaries of an apply. `t` turns a message key into text; each line
 * is the group's text, a colon, a blank and the outcome word (a failure adds
 * the plugin's text in parentheses).
 */
export function applySummary(outcomes: readonly GroupOutcome[], t: (key: string) => string): ApplySummary {
  const successLines: string[] = []
  const errorLines: string[] = []
  for (const o of outcomes) {
    const name = t(`osrefinement.setting.general.result.${o.group}`)
    if (o.ok) successLines.push(`${name}: ${t('common.successTitle')}`)
    else errorLines.push(`${name}: ${t('common.falseTitle')}${o.errmsg ? ` (${o.errmsg})` : ''}`)
  }
  return { successLines, errorLines, reboot: successLines.length > 0 }
}

/** Pause between two group requests of one apply. */
export const APPLY_GAP_MS = 600
