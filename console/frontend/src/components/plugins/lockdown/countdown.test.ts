// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { COUNTDOWN_CHOICES, shownCountdown } from './countdown'

describe('shutdown countdown', () => {
  it('offers 5 to 60 in steps of 5', () => {
    expect(COUNTDOWN_CHOICES).toEqual([5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60])
  })

  it.each([
    [7, 10],
    [45, 45],
    [90, 90],
    [0, 5],
    [5, 5],
    [6, 10],
    [60, 60],
    [61, 61],
    ['15', 15],
    [undefined, 5],
  ])('a state countdown of %j shows %d', (state, shown) => {
    expect(shownCountdown(state)).toBe(shown)
  })
})
