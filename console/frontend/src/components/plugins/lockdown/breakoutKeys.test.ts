// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { BREAKOUT_KEYS, breakoutChoices, currentBreakoutKey } from './breakoutKeys'

describe('breakout key choices', () => {
  it('lists each key once, from "Disable" to "Pause/Break"', () => {
    expect(new Set(BREAKOUT_KEYS).size).toBe(BREAKOUT_KEYS.length)
    expect(BREAKOUT_KEYS[0]).toBe('Disable')
    expect(BREAKOUT_KEYS.at(-1)).toBe('Pause/Break')
    expect(BREAKOUT_KEYS.slice(BREAKOUT_KEYS.indexOf('Z'), BREAKOUT_KEYS.indexOf('Z') + 3)).toEqual(['Z', '0', '1'])
  })

  it.each([
    ['F12', ['F12']],
    ['NUM 0', ['NUM 0']],
    // The other feature has no key: nothing is taken, "Disable" never is.
    ['', []],
    ['Disable', []],
    [null, []],
    ['NoSuchKey', []],
  ])('the key the other feature uses (%j) cannot be chosen', (taken, disabled) => {
    expect(breakoutChoices(taken).filter((c) => c.disabled).map((c) => c.value)).toEqual(disabled)
  })

  it.each([
    ['F5', 'F5'],
    [{ selected: 'A', keys: [] }, 'A'],
    ['bogus', 'Disable'],
    [null, 'Disable'],
  ])('starts at the state key %j', (state, shown) => {
    expect(currentBreakoutKey(state)).toBe(shown)
  })
})
