/**
 * The Toolbench calls of the pages. Every answer's `result` is what the tool's
 * gateway printed; a call that got no usable answer (no response, an error
 * status, no `result` object) is a failure and leaves the page as it was.
 */
import { toolbench } from '../../../api/catalogue'
import { errorMessage } from '../../../api/http'

export type Fields = Record<string, unknown>

export type Outcome =
  | { ok: true; result: Fields; status: number | undefined }
  | { ok: false; message: string | undefined }

const isObject = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v)

/** The answer's status: the result's own, else the body's. */
export function answerStatus(body: unknown): number | undefined {
  const result = isObject(body) ? body.result : undefined
  const inner = isObject(result) ? result.status : undefined
  const outer = isObject(body) ? body.status : undefined
  const status = typeof inner === 'number' ? inner : typeof outer === 'number' ? outer : undefined
  return status
}

/** What one call yields, read the same way for every page. */
export function outcomeOf(body: unknown): Outcome {
  if (isObject(body) && isObject(body.result)) return { ok: true, result: body.result, status: answerStatus(body) }
  return { ok: false, message: isObject(body) && typeof body.message === 'string' ? body.message : undefined }
}

/** A run or stop was taken on by the tool. */
export function accepted(outcome: Outcome): boolean {
  return outcome.ok && (outcome.status === 200 || outcome.status === 202)
}

async function settle(call: Promise<unknown>): Promise<Outcome> {
  try {
    return outcomeOf(await call)
  } catch (err) {
    return { ok: false, message: errorMessage(err) }
  }
}

export const tbGet = (category: string, tool: string, action: string) =>
  settle(toolbench.getAction(category, tool, action))

export const tbPost = (category: string, tool: string, action: string, body: unknown = {}) =>
  settle(toolbench.postAction(category, tool, action, body))

/** A text member, "" when it is not text. */
export function text(fields: Fields | undefined, key: string): string {
  const v = fields?.[key]
  return typeof v === 'string' ? v : ''
}

/** The members that are objects of a list member (others are dropped). */
export function list(fields: Fields | undefined, key: string): Fields[] {
  const v = fields?.[key]
  return Array.isArray(v) ? v.filter(isObject) : []
}
