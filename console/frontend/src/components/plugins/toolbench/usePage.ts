/**
 * What every Toolbench page needs of its life: timers that end when the page
 * is left, and busy locks per tool, device or action while a request is out.
 */
import { onBeforeUnmount, reactive } from 'vue'

/** Intervals and one-off delays, all cleared when the page is left. */
export function useTimers() {
  const intervals = new Set<ReturnType<typeof setInterval>>()
  const delays = new Set<ReturnType<typeof setTimeout>>()
  let left = false
  onBeforeUnmount(() => {
    left = true
    intervals.forEach(clearInterval)
    delays.forEach(clearTimeout)
  })
  return {
    every(ms: number, fn: () => void) {
      if (left) return () => undefined
      const id = setInterval(fn, ms)
      intervals.add(id)
      return () => {
        clearInterval(id)
        intervals.delete(id)
      }
    },
    after(ms: number, fn: () => void) {
      if (left) return
      const id = setTimeout(() => {
        delays.delete(id)
        fn()
      }, ms)
      delays.add(id)
    },
    /** Whether the page is gone (answers that arrive later change nothing on screen). */
    get left() {
      return left
    },
  }
}

/**
 * Locks by key: `run` refuses a second request for a key whose first is under
 * way; `doing` names the action that holds the lock, for the busy button.
 */
export function useBusy() {
  const keys = reactive(new Map<string, string>())
  return {
    has: (key: string) => keys.has(key),
    doing: (key: string) => keys.get(key),
    any: (prefix = '') => [...keys.keys()].some((k) => k.startsWith(prefix)),
    async run<T>(key: string, action: string, work: () => Promise<T>): Promise<T | undefined> {
      if (keys.has(key)) return undefined
      keys.set(key, action)
      try {
        return await work()
      } finally {
        keys.delete(key)
      }
    },
  }
}
