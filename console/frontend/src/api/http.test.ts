// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'

// The host boundary: a token the test can change, and the posted window messages.
const hostState = vi.hoisted(() => ({ token: 'T1', posted: [] as unknown[] }))
vi.mock('../bridge/host', () => ({ hubToken: async () => hostState.token }))
vi.mock('../shell/windowMessages', () => ({ postToHost: (m: unknown) => hostState.posted.push(m) }))

import {
  FALLBACK_TIMEOUT_S,
  HttpError,
  SETTINGS_PATH,
  errorMessage,
  request,
  resetClient,
  setOwnerReader,
  setPort,
  takeTimeout,
  timeoutSeconds,
} from './http'

interface Seen {
  method: string
  url: string
  token: string | undefined
  body: string
}
let seen: Seen[] = []
/** What the hub says to the settings read (kept apart from `seen`). */
let settings: (res: ServerResponse) => void
let reply: (req: IncomingMessage, res: ServerResponse, body: string) => void
let server: Server
let port = 0

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = ''
    req.on('data', (c) => (body += c))
    req.on('end', () => {
      if (req.url === SETTINGS_PATH) return settings(res)
      seen.push({ method: req.method!, url: req.url!, token: req.headers['x-kestrum-token'] as string, body })
      reply(req, res, body)
    })
  })
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
  port = (server.address() as AddressInfo).port
})
afterAll(() => new Promise<void>((r) => server.close(() => r())))

const json = (res: ServerResponse, status: number, body: unknown) => {
  res.writeHead(status, { 'Content-Type': 'application/json' })
  res.end(typeof body === 'string' ? body : JSON.stringify(body))
}

beforeEach(() => {
  resetClient()
  setPort(port)
  seen = []
  hostState.token = 'T1'
  hostState.posted = []
  setOwnerReader(() => 'remote_frontend')
  reply = (_req, res) => json(res, 200, { result: { status: 200 } })
  settings = (res) => json(res, 404, { message: 'no such route' })
})

describe('ownership handshake', () => {
  it('comes exactly once before a POST while another front end owns the hub', async () => {
    const body = await request('POST', '/api/v1/lockdown/keyboardfilter', { breakoutkey: 'A' })
    expect(body).toEqual({ result: { status: 200 } })
    expect(seen.map((s) => [s.method, s.url, s.body])).toEqual([
      ['POST', '/api/v1/frontend/owner', '{"owner":"local_frontend"}'],
      ['POST', '/api/v1/lockdown/keyboardfilter', '{"breakoutkey":"A"}'],
    ])
    expect(hostState.posted).toEqual([{ owner: 'local_frontend' }])
  })

  it.each([
    ['a GET', 'GET', '/api/v1/lockdown/state?item=all', 'remote_frontend'],
    ['a POST while this console owns the hub', 'POST', '/api/v1/lockdown/x', 'local_frontend'],
    ['the handshake itself', 'POST', '/api/v1/frontend/owner', ''],
  ])('does not come before %s', async (_n, method, url, owner) => {
    setOwnerReader(() => owner)
    await request(method as 'GET' | 'POST', url, method === 'POST' ? {} : undefined)
    expect(seen.map((s) => s.url)).toEqual([url])
  })

  it('is not repeated for POSTs sent while it is under way', async () => {
    await Promise.all([request('POST', '/api/v1/a', {}), request('POST', '/api/v1/b', {}), request('POST', '/api/v1/c', {})])
    expect(seen.filter((s) => s.url === '/api/v1/frontend/owner')).toHaveLength(1)
    expect(seen.map((s) => s.url).sort()).toEqual(['/api/v1/a', '/api/v1/b', '/api/v1/c', '/api/v1/frontend/owner'])
  })

  it('holds the POSTs sent while it is under way until it has been answered', async () => {
    const events: string[] = []
    reply = (req, res) => {
      events.push(`arrived ${req.url}`)
      if (req.url !== '/api/v1/frontend/owner') return json(res, 200, {})
      setTimeout(() => {
        events.push('owner answered')
        json(res, 200, { owner: 'local_frontend' })
      }, 50)
    }
    await Promise.all([request('POST', '/api/v1/a', {}), request('POST', '/api/v1/b', {})])
    expect(events[0]).toBe('arrived /api/v1/frontend/owner')
    expect(events[1]).toBe('owner answered')
    expect(events.slice(2).sort()).toEqual(['arrived /api/v1/a', 'arrived /api/v1/b'])
  })

  it('fails the held request with the handshake error and does not send it', async () => {
    reply = (req, res) =>
      req.url === '/api/v1/frontend/owner' ? json(res, 409, { message: 'busy' }) : json(res, 200, {})
    const err = await request('POST', '/api/v1/a', {}).catch((e: unknown) => e)
    expect(err).toBeInstanceOf(HttpError)
    expect((err as HttpError).status).toBe(409)
    expect(seen.map((s) => s.url)).toEqual(['/api/v1/frontend/owner'])
  })
})

describe('answers', () => {
  it('repairs "@2D" and "@2F" in the body and parses it again', async () => {
    reply = (_r, res) => json(res, 200, '{"result":{"name":"A@2DB@2FC"}}')
    expect(await request('GET', '/api/v1/x')).toEqual({ result: { name: 'A\u2014B\uFF0FC' } })
  })

  it('fails with the status and body of an error answer', async () => {
    reply = (_r, res) => json(res, 404, { message: 'plugin not found' })
    const err = await request('GET', '/api/v1/nope/systeminfo').catch((e: unknown) => e)
    expect(err).toBeInstanceOf(HttpError)
    expect((err as HttpError).status).toBe(404)
    expect(errorMessage(err)).toBe('plugin not found')
  })

  it('completes with no value when nothing answers', async () => {
    const closed = createServer()
    await new Promise<void>((r) => closed.listen(0, '127.0.0.1', r))
    const deadPort = (closed.address() as AddressInfo).port
    await new Promise<void>((r) => closed.close(() => r()))
    setPort(deadPort)
    expect(await request('GET', '/api/v1/plugins/list')).toBeUndefined()
  })

  it('sends the token, and reads it again once after a 401', async () => {
    reply = (req, res) =>
      req.headers['x-kestrum-token'] === 'T2' ? json(res, 200, { plugins: [] }) : json(res, 401, { message: 'no' })
    await request('GET', '/api/v1/plugins/list').catch(() => undefined)
    hostState.token = 'T2'
    expect(await request('GET', '/api/v1/plugins/list')).toEqual({ plugins: [] })
    // A new hub start: the cached token fails once, the fresh one is read and used.
    expect(seen.map((s) => s.token)).toEqual(['T1', 'T1', 'T1', 'T2'])
  })

  it('gives up after the second 401', async () => {
    reply = (_r, res) => json(res, 401, { message: 'bad token' })
    const err = await request('GET', '/api/v1/plugins/list').catch((e: unknown) => e)
    expect((err as HttpError).status).toBe(401)
    expect(seen).toHaveLength(2)
  })
})

describe('time budget', () => {
  it.each([
    ['the hub says 90 s', { request_timeout_seconds: 90 }, 200, 95],
    ['the hub says 3 s', { request_timeout_seconds: 3 }, 200, 8],
    ['a nonsense budget', { request_timeout_seconds: -1 }, 200, FALLBACK_TIMEOUT_S],
    ['a hub without the route', { message: 'no such route' }, 404, FALLBACK_TIMEOUT_S],
  ])('waits the budget and 5 s more: %s', async (_name, body, status, seconds) => {
    settings = (res) => json(res, status, body)
    await request('GET', '/api/v1/plugins/list')
    expect(timeoutSeconds()).toBe(seconds)
  })

  it('remembers a request that got no answer in time, and nothing for one that did', async () => {
    settings = (res) => json(res, 200, { request_timeout_seconds: 0.2 })
    reply = (req, res) => {
      if (req.url !== '/api/v1/slow') json(res, 200, { result: {} })
    }
    expect(await request('POST', '/api/v1/slow', {})).toBeUndefined()
    expect(takeTimeout('/api/v1/slow')).toBe(5.2)
    expect(takeTimeout('/api/v1/slow')).toBeUndefined()
    await request('GET', '/api/v1/quick')
    expect(takeTimeout('/api/v1/quick')).toBeUndefined()
  }, 15_000)
})
