// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { armBootLogoBody, bootLogoError, bootSwitchesBody, countdownBody, readBootOption } from './bootOption'

describe('boot options', () => {
  it('reads the state of a PC and of a 64-bit Arm board', () => {
    const pc = readBootOption({
      bootlogo: { state: true },
      bsdr: { countdown: 15, need_reboot: false, state: true },
      lockscreen: { state: false },
    })
    expect(pc).toEqual({
      bootlogo: true,
      logoImage: '',
      lockscreen: false,
      loginscreen: false,
      bsdr: { state: true, countdown: 15, needReboot: false },
    })
    const arm = readBootOption({ bootlogo: { logo: { image: 'data:image/png;base64,AA' }, state: true } })
    expect(arm).toMatchObject({ bootlogo: true, logoImage: 'data:image/png;base64,AA', bsdr: { countdown: 0 } })
  })

  it('the shutdown page sends the new countdown and every other option as it is', () => {
    const view = readBootOption({ bootlogo: { state: true }, lockscreen: { state: false }, bsdr: { countdown: 7 } })
    expect(countdownBody(view, 30)).toEqual({
      bootlogo: { state: true },
      lockscreen: { state: false },
      bsdr: { state: true, countdown: 30, reboot: false },
      loginscreen: { state: false },
    })
  })

  it('a boot or lock screen switch carries the other and the countdown along', () => {
    expect(bootSwitchesBody(false, true, 20)).toEqual({
      bootlogo: { state: false },
      lockscreen: { state: true },
      bsdr: { state: true, countdown: 20, reboot: false },
    })
  })

  it.each([
    [true, ' /home/kestrel/logo.png ', '/home/kestrel/logo.png'],
    [false, '/home/kestrel/logo.png', ''],
  ])('an Arm boot logo switched %s sends the path %j as %j', (on, path, sent) => {
    expect(armBootLogoBody(on, path)).toEqual({ bootlogo: { state: on, path: sent } })
  })

  it.each([
    ['invalid logo', { key: 'lockdown.bootOption.invalidImage' }],
    ['cannot apply the boot logo', { text: 'cannot apply the boot logo' }],
    [undefined, { key: 'common.fail' }],
  ])('a refused logo with %j says %j', (message, shown) => {
    expect(bootLogoError(message)).toEqual(shown)
  })
})
