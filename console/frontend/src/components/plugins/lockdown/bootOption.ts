/** The boot option state as the pages read it, and the bodies they send. */

export interface BootView {
  bootlogo: boolean
  /** The current logo picture (an image address), "" when none. */
  logoImage: string
  lockscreen: boolean
  loginscreen: boolean
  bsdr: { state: boolean; countdown: number; needReboot: boolean }
}

type Obj = Record<string, unknown>
const obj = (v: unknown): Obj => (typeof v === 'object' && v !== null ? (v as Obj) : {})

export function readBootOption(state: unknown): BootView {
  const s = obj(state)
  const bsdr = obj(s.bsdr)
  const image = obj(obj(s.bootlogo).logo).image
  const countdown = Number(bsdr.countdown)
  return {
    bootlogo: obj(s.bootlogo).state === true,
    logoImage: typeof image === 'string' ? image : '',
    lockscreen: obj(s.lockscreen).state === true,
    loginscreen: obj(s.loginscreen).state === true,
    bsdr: {
      state: bsdr.state === true,
      countdown: Number.isFinite(countdown) ? countdown : 0,
      needReboot: bsdr.need_reboot === true,
    },
  }
}

/** The boot logo of a 64-bit Arm device: the picture path, or "" when the logo goes off. */
export function armBootLogoBody(on: boolean, path: string) {
  return { bootlogo: { state: on, path: on ? path.trim() : '' } }
}

/** The boot logo and lock screen switches elsewhere; the countdown goes along unchanged. */
export function bootSwitchesBody(bootlogo: boolean, lockscreen: boolean, countdown: number) {
  return {
    bootlogo: { state: bootlogo },
    lockscreen: { state: lockscreen },
    bsdr: { state: true, countdown, reboot: false },
  }
}

/** The shutdown page's Confirm: a new countdown, every other boot option as it is. */
export function countdownBody(view: BootView, countdown: number) {
  return {
    bootlogo: { state: view.bootlogo },
    lockscreen: { state: view.lockscreen },
    bsdr: { state: true, countdown, reboot: false },
    loginscreen: { state: view.loginscreen },
  }
}

/** The message of a refused boot logo: the plugin's text, its own words for a bad picture. */
export function bootLogoError(message: string | undefined): { key?: string; text?: string } {
  if (message === 'invalid logo') return { key: 'lockdown.bootOption.invalidImage' }
  return message ? { text: message } : { key: 'common.fail' }
}
