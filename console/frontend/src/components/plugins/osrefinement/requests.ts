/**
 * The OS-refinement requests of the pages, with one answer shape: the
 * plugin's result and its status, or the reason no answer came.
 */
import { osrefinement } from '../../../api/catalogue'
import { errorMessage } from '../../../api/http'

export type Answer =
  | { ok: true; status: number | undefined; result: Record<string, unknown> }
  /** No usable answer: the hub was unreachable, or answered with an error status. */
  | { ok: false; message: string | undefined }

async function answer(call: () => Promise<{ result?: Record<string, unknown> } | undefined>): Promise<Answer> {
  try {
    const body = await call()
    if (!body || typeof body.result !== 'object' || body.result === null) return { ok: false, message: undefined }
    const status = typeof body.result.status === 'number' ? body.result.status : undefined
    return { ok: true, status, result: body.result }
  } catch (err) {
    return { ok: false, message: errorMessage(err) ?? (err instanceof Error ? err.message : undefined) }
  }
}

/** POST an action ("/api/v1/osrefinement/" + name). */
export const sendAction = (name: string, body: unknown) => answer(() => osrefinement.postAction(name, body))

/** POST a state item (benchmark progress and results). */
export const postState = (item: string, body?: unknown) => answer(() => osrefinement.postState(item, body))

/** GET a state item without touching the page store (kiosk apps, Wi-Fi networks). */
export const getState = (item: string) => answer(() => osrefinement.getState(item))
