/** How the lockdown pages read the answer of a change. */

export interface ActionResult {
  status?: unknown
  errmsg?: unknown
  errMsg?: unknown
  [member: string]: unknown
}

/** The `result` of an answer body, when there is one. */
export function resultOf(body: unknown): ActionResult | undefined {
  const result = (body as { result?: unknown } | null | undefined)?.result
  return typeof result === 'object' && result !== null ? (result as ActionResult) : undefined
}

/** A change succeeded when its result says 200 (done) or 202 (under way). */
export function isSuccess(body: unknown): boolean {
  const status = resultOf(body)?.status
  return status === 200 || status === 202
}

/** The message the plugin gave for a failure (`errmsg`, or the boot logo's `errMsg`). */
export function failureMessage(body: unknown): string | undefined {
  const result = resultOf(body)
  const text = result?.errmsg ?? result?.errMsg
  return typeof text === 'string' && text !== '' ? text : undefined
}
