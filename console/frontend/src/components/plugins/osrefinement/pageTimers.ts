/**
 * A page's timers and listeners, all ended when the page is left: named
 * timers replace an earlier one of the same name (a poll never runs twice),
 * and `alive` tells late answers that the page is gone.
 */
import { onBeforeUnmount } from 'vue'

export interface PageTimers {
  /** Runs `fn` once after `ms`; a timer of the same name is replaced. */
  later(name: string, fn: () => void, ms: number): void
  /** Runs `fn` every `ms` (first after `ms`); a timer of the same name is replaced. */
  every(name: string, fn: () => void, ms: number): void
  cancel(name: string): void
  has(name: string): boolean
  /** Keeps a stop function (a listener's removal) until the page is left. */
  keep(stop: () => void): void
  /** Ends everything; later calls do nothing. */
  stopAll(): void
  readonly alive: boolean
}

export function createPageTimers(): PageTimers {
  const timers = new Map<string, { id: ReturnType<typeof setTimeout>; repeat: boolean }>()
  const stops: (() => void)[] = []
  let alive = true
  const cancel = (name: string) => {
    const t = timers.get(name)
    if (!t) return
    if (t.repeat) clearInterval(t.id)
    else clearTimeout(t.id)
    timers.delete(name)
  }
  return {
    later(name, fn, ms) {
      if (!alive) return
      cancel(name)
      const id = setTimeout(() => {
        timers.delete(name)
        fn()
      }, ms)
      timers.set(name, { id, repeat: false })
    },
    every(name, fn, ms) {
      if (!alive) return
      cancel(name)
      timers.set(name, { id: setInterval(fn, ms), repeat: true })
    },
    cancel,
    has: (name) => timers.has(name),
    keep(stop) {
      if (alive) stops.push(stop)
      else stop()
    },
    stopAll() {
      alive = false
      for (const name of [...timers.keys()]) cancel(name)
      for (const stop of stops.splice(0)) stop()
    },
    get alive() {
      return alive
    },
  }
}

/** The page's timers, ended when the component unmounts. */
export function usePageTimers(): PageTimers {
  const timers = createPageTimers()
  onBeforeUnmount(() => timers.stopAll())
  return timers
}
