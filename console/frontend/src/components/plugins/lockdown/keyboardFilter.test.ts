// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { predefinedKeyBody, predefinedKeys, windowsPredefinedKeyBody } from './keyboardFilter'

const state = {
  close: { desc: 'Alt+F4: close the window', keycode: 'Alt+F4' },
  logout: { desc: 'Ctrl+Alt+Delete: log out', keycode: 'disable' },
  terminal: { desc: 'Ctrl+Alt+T: open a terminal', keycode: 'Primary+Alt+t' },
}

describe('predefined keys', () => {
  it('a key is ticked when its keycode is "disable"', () => {
    expect(predefinedKeys(state).map((k) => [k.id, k.blocked])).toEqual([
      ['close', false],
      ['logout', true],
      ['terminal', false],
    ])
    expect(predefinedKeys(null)).toEqual([])
  })

  it.each([
    ['no box ticked sends "enable" for every key', [], { close: 'enable', logout: 'enable', terminal: 'enable' }],
    ['ticked keys send "disable"', ['close', 'logout'], { close: 'disable', logout: 'disable', terminal: 'enable' }],
  ])('%s', (_name, ticked, sent) => {
    const keys = predefinedKeys(state).map((k) => ({ ...k, blocked: ticked.includes(k.id) }))
    expect(predefinedKeyBody(keys)).toEqual({ predefinedkey: sent })
  })

  it('a Windows host reads "Blocked" and sends only the ticked keys', () => {
    const keys = predefinedKeys({ 'Ctrl+Esc': 'Blocked', 'Alt+Tab': 'Allowed' })
    expect(keys.map((k) => k.blocked)).toEqual([true, false])
    expect(windowsPredefinedKeyBody(keys)).toEqual({ predefinedkey: { 'Ctrl+Esc': 'Blocked' } })
  })
})
