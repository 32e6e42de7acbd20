/**
 * What every lockdown page does the same way: keep the plugin state it has
 * read (the store holds only the last answer, and pages ask for several
 * items), query items after the delays the pages use, and send a change with
 * the busy overlay and the result dialogs. Timers and listeners end with the page.
 */
import { computed, onUnmounted, ref, watch } from 'vue'
import { lockdown } from '../../../api/catalogue'
import { i18n } from '../../../i18n'
import { errorDialog, noAnswerDialog, successDialog } from '../../../notices/dialogs'
import { takeTimeout } from '../../../api/http'
import { onShellMessage } from '../../../shell/windowMessages'
import { usePageStore } from '../../../store/page'
import { failureMessage, isSuccess } from './actionAnswer'

/** How long the Success dialog of a change stays up. */
export const SUCCESS_MS = 3000

export type Outcome =
  /** 200 or 202 */
  | 'success'
  /** answered, with another status */
  | 'refused'
  /** no answer, or an error status from the hub */
  | 'failed'

export interface ActionAnswer {
  outcome: Outcome
  body: unknown
  /** The plugin's `errmsg` (or `errMsg`), when it gave one. */
  message?: string
  /** No answer came within this many seconds: the device may still apply the change. */
  timedOut?: number
}

export function useLockdownPage() {
  const store = usePageStore()
  const t = (key: string) => i18n.global.t(key)
  /** Every state member read since the page opened, the newest of each. */
  const state = ref<Record<string, unknown>>({})
  const timers = new Set<ReturnType<typeof setTimeout>>()
  const stopListening: (() => void)[] = []
  let alive = true

  watch(
    () => store.stateObject,
    (s) => {
      if (s && typeof s === 'object') state.value = { ...state.value, ...s }
    },
    { immediate: true },
  )

  onUnmounted(() => {
    alive = false
    for (const timer of timers) clearTimeout(timer)
    timers.clear()
    for (const stop of stopListening) stop()
  })

  /** Runs `fn` after `ms` unless the page has been left. */
  function later(ms: number, fn: () => void): void {
    const timer = setTimeout(() => {
      timers.delete(timer)
      if (alive) fn()
    }, ms)
    timers.add(timer)
  }

  async function query(item: string): Promise<void> {
    if (!alive) return
    store.SET_STATETYPE(item)
    await store.getLockState()
  }

  function queryLater(item: string, ms: number): void {
    later(ms, () => void query(item))
  }

  /** Sends one change under the busy overlay (or the caller's own cover). */
  async function post(name: string, body: unknown, busy = true): Promise<ActionAnswer> {
    if (busy) store.SET_LOADING(true)
    try {
      const answer = await lockdown.postAction(name, body)
      if (answer === undefined) return { outcome: 'failed', body: undefined, timedOut: takeTimeout(lockdown.actionPath(name)) }
      if (isSuccess(answer)) return { outcome: 'success', body: answer }
      return { outcome: 'refused', body: answer, message: failureMessage(answer) }
    } catch (err) {
      return { outcome: 'failed', body: undefined, message: (err as { bodyMessage?: string }).bodyMessage }
    } finally {
      if (busy) store.SET_LOADING(false)
    }
  }

  /**
   * Shows what a change came to: Success for a while, or an Error with the
   * plugin's message (else "Setup failed"), resolving once the operator has
   * read it. `errorText` may put the page's own words on a message.
   */
  async function report(answer: ActionAnswer, errorText?: (message?: string) => string): Promise<void> {
    if (answer.outcome === 'success') {
      void successDialog(t('common.success'), false, false, SUCCESS_MS)
      return
    }
    const message = answer.outcome === 'refused' ? answer.message : undefined
    await errorDialog(errorText ? errorText(message) : (message ?? t('common.fail')))
  }

  /**
   * The usual change: send, show the result, and read `item` again `delay` ms
   * after the answer (after the Error was dismissed on a failure). A request
   * that got no answer calls `redraw` and reads nothing again.
   */
  async function change(
    name: string,
    body: unknown,
    opts: { item: string; delay: number; redraw?: () => void; errorText?: (message?: string) => string },
  ): Promise<ActionAnswer> {
    const answer = await post(name, body)
    if (answer.outcome === 'failed' && answer.timedOut !== undefined) {
      // Not a failure: the device may still apply it. Redraw from what it says now.
      opts.redraw?.()
      void query(opts.item)
      await noAnswerDialog(answer.timedOut)
      return answer
    }
    if (answer.outcome === 'failed') {
      opts.redraw?.()
      await errorDialog(answer.message ?? t('common.fail'))
      return answer
    }
    if (answer.outcome === 'success') queryLater(opts.item, opts.delay)
    await report(answer, opts.errorText)
    if (answer.outcome === 'refused') queryLater(opts.item, opts.delay)
    return answer
  }

  /** Windows hosts: the footer's Apply and Discard. */
  function onFooter(apply: () => void, discard: () => void): void {
    stopListening.push(
      onShellMessage((msg) => {
        if (!alive) return
        if (msg.applyFn) apply()
        if (msg.discardFn) discard()
      }),
    )
  }

  /** Windows hosts: records a changed item for the footer (once). */
  function markChanged(name: string): void {
    if (!store.windowsChangeItemList.includes(name)) store.PUSH_CHANGE_ITEM_LIST(name)
  }

  const has = (text: string | undefined, part: string) => (text ?? '').includes(part)
  const host = {
    windows: computed(() => store.os === 'Windows'),
    ubuntu: computed(() => has(store.os, 'Ubuntu')),
    aarch64: computed(() => store.arch === 'aarch64'),
    nvidia: computed(() => has(store.processor, 'NVIDIA')),
  }
  const supports = (...names: string[]) => names.some((n) => store.functionList.includes(n))

  return { store, state, t, later, query, queryLater, post, report, change, onFooter, markChanged, host, supports }
}

/**
 * Draws now and whenever what `read` picks from the state changes in value.
 * A state read again with the same values leaves the operator's unsaved
 * choices on the page alone.
 */
export function redrawOn(read: () => unknown, draw: () => void): void {
  watch(() => JSON.stringify(read() ?? null), draw, { immediate: true })
}

/** A member of the state as an object (empty when missing). */
export function member(state: unknown, name: string): Record<string, unknown> {
  const v = typeof state === 'object' && state !== null ? (state as Record<string, unknown>)[name] : undefined
  return typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : {}
}
