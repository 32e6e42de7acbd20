import { afterEach, describe, expect, it, vi } from 'vitest'
import { TOAST_MS, toast } from './toasts'

const shown = () => document.querySelectorAll('.kestrum-toast').length

afterEach(() => vi.useRealTimers())

describe('toasts', () => {
  it('shows one toast per identity at a time, and again once it has closed', async () => {
    vi.useFakeTimers()
    expect(toast('plugin not found', 'error', 'pluginnotfound')).toBe(true)
    expect(toast('plugin not found', 'error', 'pluginnotfound')).toBe(false)
    expect(toast('other', 'error', 'other')).toBe(true)
    expect(toast('no identity')).toBe(true)
    expect(toast('no identity')).toBe(true)
    await vi.dynamicImportSettled()
    expect(shown()).toBe(4)
    vi.advanceTimersByTime(TOAST_MS + 1000)
    expect(toast('plugin not found', 'error', 'pluginnotfound')).toBe(true)
  })
})
