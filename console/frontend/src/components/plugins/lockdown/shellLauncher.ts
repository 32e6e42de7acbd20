/**
 * The kiosk shell launcher panel: its two modes (an application from the
 * plugin's list, or a file the operator names), what happens when the shell
 * closes, and the body of its Confirm.
 */

export type LaunchMode = 'list' | 'file'

export interface ShellAction {
  /** Message key of the entry. */
  label: string
  /** The number the plugin takes as `action`. */
  value: number
}

const NO_ACTION = 'lockdown.shellLauncher.noAction'
const SHUTDOWN = 'lockdown.shellLauncher.shutdown'
const REBOOT = 'lockdown.shellLauncher.reboot'
const RESTART_SHELL = 'lockdown.shellLauncher.restartShell'

/** The action list of a mode; a Windows host numbers them the other way round. */
export function shellActions(mode: LaunchMode, windows = false): ShellAction[] {
  if (windows)
    return [
      { label: NO_ACTION, value: 3 },
      { label: SHUTDOWN, value: 2 },
      { label: REBOOT, value: 1 },
      { label: RESTART_SHELL, value: 0 },
    ]
  if (mode === 'list') return [{ label: RESTART_SHELL, value: 3 }]
  return [
    { label: NO_ACTION, value: 0 },
    { label: SHUTDOWN, value: 1 },
    { label: REBOOT, value: 2 },
    { label: RESTART_SHELL, value: 3 },
  ]
}

/** The entry of `actions` carrying `value`, else the first. */
export function actionFor(actions: ShellAction[], value: unknown): ShellAction {
  return actions.find((a) => a.value === value) ?? actions[0]
}

/** The plugin's application list (comma-separated text) as names. */
export function splitApps(text: unknown): string[] {
  if (typeof text !== 'string') return []
  return text
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '')
}

/** Whether an application is chosen: a list entry, or a file path in file mode. */
export function applicationChosen(mode: LaunchMode, listChoice: string, file: string): boolean {
  return mode === 'list' ? listChoice.trim() !== '' : file.trim() !== ''
}

export interface ShellLauncherChoice {
  mode: LaunchMode
  app: string
  action: number
  breakoutkey: string
}

export function shellLauncherBody(c: ShellLauncherChoice) {
  return {
    state: true,
    settings: {
      user1: {
        uac: { state: true },
        app: c.mode === 'list' ? c.app : c.app.trim(),
        action: c.action,
        breakoutkey: c.breakoutkey,
        mode: c.mode === 'list' ? 1 : 0,
      },
    },
  }
}

/** The message keys of the confirmation: the remote-access note joins when no breakout key is set. */
export function confirmationKeys(breakoutkey: string): string[] {
  const keys = ['lockdown.shellLauncher.confirmKiosk']
  if (breakoutkey === 'Disable') keys.push('lockdown.shellLauncher.noBreakoutKey')
  return keys
}
