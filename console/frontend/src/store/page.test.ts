import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const answers = vi.hoisted(() => ({ os: vi.fn(), lock: vi.fn() }))
vi.mock('../api/catalogue', () => ({
  osrefinement: { getState: answers.os },
  lockdown: { getState: answers.lock },
}))

import { usePageStore } from './page'

beforeEach(() => {
  setActivePinia(createPinia())
  answers.os.mockReset()
  answers.lock.mockReset()
})

describe('state queries', () => {
  it('asks for stateType, stores the result and goes back to "all"', async () => {
    const store = usePageStore()
    store.SET_STATETYPE('hibernate')
    // The query swallows errors, so the overlay is only noted here and checked after.
    let busyWhileAsking: boolean | undefined
    answers.os.mockImplementation(async () => {
      busyWhileAsking = store.loading
      return { result: { hibernate: { state: true } } }
    })
    await store.getOsState()
    expect(busyWhileAsking).toBe(true)
    expect(answers.os).toHaveBeenCalledWith('hibernate')
    expect(store.stateObject).toEqual({ hibernate: { state: true } })
    expect(store.stateType).toBe('all')
    expect(store.loading).toBe(false)
  })

  it.each([
    ['an error', () => Promise.reject(new Error('500'))],
    ['no response', () => Promise.resolve(undefined)],
    ['a body without result', () => Promise.resolve({ message: 'x' })],
  ])('keeps the previous state and clears the overlay on %s', async (_n, answer) => {
    const store = usePageStore()
    store.SET_STATE({ old: 1 })
    store.SET_STATETYPE('keyboardfilter')
    answers.lock.mockImplementation(answer)
    await store.getLockState()
    expect(store.stateObject).toEqual({ old: 1 })
    expect(store.stateType).toBe('keyboardfilter')
    expect(store.loading).toBe(false)
  })

  it('does not show the overlay when asked not to', async () => {
    const store = usePageStore()
    let busyWhileAsking: boolean | undefined
    answers.os.mockImplementation(async () => {
      busyWhileAsking = store.loading
      return {}
    })
    await store.getOsState(false)
    expect(busyWhileAsking).toBe(false)
  })
})

describe('change list', () => {
  it('appends, removes by index and empties', () => {
    const store = usePageStore()
    store.PUSH_CHANGE_ITEM_LIST('a')
    store.PUSH_CHANGE_ITEM_LIST('b')
    store.PUSH_CHANGE_ITEM_LIST('c')
    store.SPLICE_CHANGE_ITEM_LIST(1)
    expect(store.windowsChangeItemList).toEqual(['a', 'c'])
    store.INIT_CHANGE_ITEM_LIST()
    expect(store.windowsChangeItemList).toEqual([])
  })
})
