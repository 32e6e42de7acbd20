import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPageTimers } from './pageTimers'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('page timers', () => {
  it('replaces a timer of the same name, so a poll never runs twice', () => {
    const timers = createPageTimers()
    const first = vi.fn()
    const second = vi.fn()
    timers.later('poll', first, 1000)
    timers.later('poll', second, 1000)
    vi.advanceTimersByTime(1000)
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(1)
    expect(timers.has('poll')).toBe(false)
  })

  it('ends every timer and listener when the page is left, and starts none afterwards', () => {
    const timers = createPageTimers()
    const tick = vi.fn()
    const stopListening = vi.fn()
    timers.every('poll', tick, 5000)
    timers.keep(stopListening)
    vi.advanceTimersByTime(10_000)
    expect(tick).toHaveBeenCalledTimes(2)
    timers.stopAll()
    expect(stopListening).toHaveBeenCalledTimes(1)
    timers.later('late', tick, 10)
    vi.advanceTimersByTime(20_000)
    expect(tick).toHaveBeenCalledTimes(2)
    expect(timers.alive).toBe(false)
  })
})
