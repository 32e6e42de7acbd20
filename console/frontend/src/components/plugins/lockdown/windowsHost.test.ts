// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { ctrlAltDelBody, lockdownFeatureBody, readCtrlAltDel, readLockdownFeatures } from './windowsHost'

describe('Windows-host settings', () => {
  it('an "uncertain" feature is undecided and is sent as off', () => {
    const read = readLockdownFeatures({
      keyboardfilter: { state: true },
      unifiedwritefilter: { state: 'uncertain' },
      embeddedlogon: false,
      need_reboot: true,
    })
    expect(read).toEqual({
      features: { keyboardfilter: true, unifiedwritefilter: 'uncertain', embeddedlogon: false },
      needReboot: true,
    })
    expect(lockdownFeatureBody(read.features)).toEqual({
      keyboardfilter: true,
      unifiedwritefilter: false,
      embeddedlogon: false,
    })
  })

  it('the Ctrl+Alt+Del options are all sent, missing ones off', () => {
    expect(ctrlAltDelBody(readCtrlAltDel({ lock: true, task_manager: { state: true } }))).toEqual({
      lock: true,
      sign_out: false,
      switch_user: false,
      task_manager: true,
      power_button: false,
      ease_of_access_button: false,
      language_button: false,
      change_a_password: false,
    })
  })
})
