/**
 * The OS-refinement requests of the pages, with one answer shape: the
 * plugin's result and its status, or the reason no answer came.
 */
import { osrefinement } from '../../../api/catalogue'
import { errorMessage, takeTimeout } from '../../../api/http'

export type Answer =
  | { ok: true; status: number | undefined; result: Record<string, unknown> }
  /**
   * No usable answer: the hub was unreachable, or answered with an error
   * status, or said nothing within `timedOut` seconds (the change may still happen).
   */
  | { ok: false; message: string | undefined; timedOut?: number }

async function answer(
  path: string,
  call: () => Promise<{ result?: Record<string, unknown> } | undefined>,
): Promise<Answer> {
  try {
    const body = await call()
    if (!body) {
      const timedOut = takeTimeout(path)
      return timedOut === undefined ? { ok: false, message: undefined } : { ok: false, message: undefined, timedOut }
    }
    if (typeof body.result !== 'object' || body.result === null) return { ok: false, message: undefined }
    const status = typeof body.result.status === 'number' ? body.result.status : undefined
    return { ok: true, status, result: body.result }
  } catch (err) {
    return { ok: false, message: errorMessage(err) ?? (err instanceof Error ? err.message : undefined) }
  }
}

/** POST an action ("/api/v1/osrefinement/" + name). */
export const sendAction = (name: string, body: unknown) =>
  answer(osrefinement.actionPath(name), () => osrefinement.postAction(name, body))

/** POST a state item (benchmark progress and results). */
export const postState = (item: string, body?: unknown) =>
  answer(osrefinement.statePath(item), () => osrefinement.postState(item, body))

/** GET a state item without touching the page store (kiosk apps, Wi-Fi networks). */
export const getState = (item: string) => answer(osrefinement.statePath(item), () => osrefinement.getState(item))
