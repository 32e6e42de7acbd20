/**
 * The page's one HTTP client for the hub. It yields the response body, fails
 * with an `HttpError` on an error status, and completes with no value when no
 * response came at all (hub down, time-out): callers treat that like a failure.
 * Before a change (POST) it makes sure the hub counts this console as the owner.
 * It waits as long as the hub waits for a plugin (its time budget) and 5 s
 * more, and remembers which requests went unanswered that long, so a page can
 * say the device may still apply a change instead of calling it failed.
 */
import axios, { AxiosError, type AxiosResponse } from 'axios'
import { hubToken } from '../bridge/host'
import { DEFAULT_HTTP_PORT } from './serverConfig'
import { postToHost } from '../shell/windowMessages'

export const OWNER_PATH = '/api/v1/frontend/owner'
export const LOCAL_OWNER = 'local_frontend'
export const SETTINGS_PATH = '/api/v1/hub/settings'
/** The wait when the hub does not say its budget (a hub without the settings route). */
export const FALLBACK_TIMEOUT_S = 95
/** The console waits this much longer than the hub, so the hub's own 504 arrives first. */
const MARGIN_S = 5

/** An answer with an error status; pages read `body.message`. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: unknown,
  ) {
    super(`HTTP ${status}`)
  }
  get bodyMessage(): string | undefined {
    const b = this.body as { message?: unknown } | null
    return typeof b?.message === 'string' ? b.message : undefined
  }
}

let port = DEFAULT_HTTP_PORT
let token: string | undefined
let timeoutS = FALLBACK_TIMEOUT_S
let budget: Promise<void> | undefined
/** Paths whose last request got no answer in time, with the seconds waited. */
const unanswered = new Map<string, number>()
/** The owner handshake under way: the POSTs sent meanwhile wait for it. */
let handshake: Promise<unknown> | undefined
let ownerReader: () => string = () => ''

/** How one request ended: `status` is missing when no response came at all. */
export interface Outcome {
  method: 'GET' | 'POST'
  path: string
  status?: number
  /** The error body's `message`, when it has one. */
  message?: string
  /** No answer came within the time-out (the hub may still be working on it). */
  timedOut?: boolean
}
const outcomeListeners = new Set<(o: Outcome) => void>()

/**
 * Tells `listener` how every request ends (the shell follows the connection
 * this way). Returns the function that stops telling.
 */
export function onOutcome(listener: (o: Outcome) => void): () => void {
  outcomeListeners.add(listener)
  return () => outcomeListeners.delete(listener)
}
function tell(o: Outcome): void {
  for (const listener of outcomeListeners) listener(o)
}

export function setPort(p: number): void {
  port = p
}
export function getPort(): number {
  return port
}
/** Where the client reads the store's `owner` (set once the store exists). */
export function setOwnerReader(read: () => string): void {
  ownerReader = read
}
/** Forgets the cached token and handshake flag (a new page, or a test). */
export function resetClient(): void {
  token = undefined
  handshake = undefined
  port = DEFAULT_HTTP_PORT
  timeoutS = FALLBACK_TIMEOUT_S
  budget = undefined
  unanswered.clear()
}

/** How long the client waits for an answer, in seconds. */
export function timeoutSeconds(): number {
  return timeoutS
}

/**
 * The seconds waited when the last request to `path` got no answer in time,
 * else undefined. Reading it forgets it.
 */
export function takeTimeout(path: string): number | undefined {
  const waited = unanswered.get(path)
  unanswered.delete(path)
  return waited
}

const http = axios.create({
  timeout: FALLBACK_TIMEOUT_S * 1000,
  responseType: 'text',
  // Keep the raw text: the marker repair below works on it.
  transformResponse: [(data: unknown) => data],
  // The hub sets no XSRF cookie (the token travels in its own header); looking
  // for one costs each request a trip through the browser's cookie store
  // before it may leave.
  withXSRFToken: false,
})

/** Text the plugins cannot send raw ("—" and "／") arrives escaped; put it back. */
export function repairBody(text: unknown): unknown {
  if (typeof text !== 'string') return text
  const fixed =
    text.includes('@2D') || text.includes('@2F')
      ? text.replaceAll('@2D', '\u2014').replaceAll('@2F', '\uFF0F')
      : text
  try {
    return JSON.parse(fixed)
  } catch {
    return fixed
  }
}

const tokenHeader = (): Record<string, string> => (token ? { 'X-Kestrum-Token': token } : {})

/** Reads the hub's time budget once; a hub without the route leaves the fallback. */
function readBudget(): Promise<void> {
  budget ??= http
    .request<string>({
      method: 'GET',
      baseURL: `http://127.0.0.1:${port}/`,
      url: SETTINGS_PATH.replace(/^\//, ''),
      timeout: 10_000,
      headers: tokenHeader(),
    })
    .then((res) => {
      const seconds = (repairBody(res.data) as { request_timeout_seconds?: unknown } | null)?.request_timeout_seconds
      if (typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0) timeoutS = seconds + MARGIN_S
    })
    .catch((err: AxiosError) => {
      // No hub yet: ask again with the next request. A hub that answered
      // without the route keeps the fallback.
      if (!err.response) budget = undefined
    })
  return budget
}

async function send(method: 'GET' | 'POST', path: string, body?: unknown): Promise<unknown> {
  let data: string | undefined
  try {
    if (token === undefined) token = await hubToken()
    await readBudget()
    data = method === 'POST' ? JSON.stringify(body ?? {}) : undefined
  } catch (err) {
    postToHost({ type: 'ajax', value: 'error' })
    throw err
  }
  for (let attempt = 0; ; attempt++) {
    let res: AxiosResponse<string>
    try {
      res = await http.request<string>({
        method,
        baseURL: `http://127.0.0.1:${port}/`,
        url: path.replace(/^\//, ''),
        data,
        timeout: timeoutS * 1000,
        headers: {
          'Content-Type': 'application/json',
          ...tokenHeader(),
          // Names this caller in the device's change journal.
          'X-Kestrum-Client': 'console',
        },
      })
    } catch (err) {
      const response = (err as AxiosError<string>).response
      if (!response) {
        const code = (err as AxiosError).code
        const timedOut = code === 'ECONNABORTED' || code === 'ETIMEDOUT'
        if (timedOut) unanswered.set(path, timeoutS)
        tell({ method, path, ...(timedOut ? { timedOut } : {}) })
        return undefined
      }
      if (response.status === 401 && attempt === 0) {
        // The hub writes a fresh token each start: read it once more.
        token = await hubToken().catch(() => token)
        continue
      }
      const failure = new HttpError(response.status, repairBody(response.data))
      tell({ method, path, status: response.status, message: failure.bodyMessage })
      throw failure
    }
    unanswered.delete(path)
    tell({ method, path, status: res.status })
    return repairBody(res.data)
  }
}

/** One request through the ownership rule; see the module comment. */
export async function request<T = unknown>(
  method: 'GET' | 'POST',
  path: string,
  body?: unknown,
): Promise<T | undefined> {
  if (method === 'POST' && path !== OWNER_PATH && ownerReader() !== LOCAL_OWNER) {
    if (handshake === undefined) {
      handshake = send('POST', OWNER_PATH, { owner: LOCAL_OWNER })
        .then((answer) => {
          if (answer !== undefined) postToHost({ owner: LOCAL_OWNER })
          return answer
        })
        .finally(() => {
          handshake = undefined
        })
    }
    // Every change sent meanwhile waits for the same handshake and shares its outcome.
    const answer = await handshake
    if (answer === undefined) return undefined
  }
  return (await send(method, path, body)) as T | undefined
}

/** The body `message` of a failed call, if it has one. */
export function errorMessage(err: unknown): string | undefined {
  return err instanceof HttpError ? err.bodyMessage : undefined
}
