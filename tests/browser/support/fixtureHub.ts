/**
 * A small hub of our own for the browser suite: serves the built UI the way
 * the hub does (token in the address fragment, "X-Kestrum-Token" on every API
 * call) and answers the shell's calls from a scenario the test sets. It lets
 * the shell's own behaviour be tested while the real suite is not staged, and
 * covers cases a real suite cannot easily produce (a listed plugin that is gone).
 */
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import { readFile } from 'node:fs/promises'
import type { AddressInfo } from 'node:net'
import path from 'node:path'
import { randomBytes } from 'node:crypto'
import { uiDir } from './paths'

export interface Scenario {
  /** Names the plugin list answers. */
  plugins: string[]
  /** Plugin list calls still to answer with 503 (the suite is not up yet). */
  listDown?: number
  /** Listed plugins whose calls answer 404 "plugin not found". */
  gone?: string[]
  /** Function names per plugin for the capability answer. */
  functions?: Record<string, string[]>
}

export const UBUNTU_X86 = {
  osName: 'Ubuntu',
  osVersion: '22.04.4 LTS (Jammy Jellyfish)',
  osKernel: '6.5.0-41-generic',
  arch: 'x86_64',
  processor: 'Intel(R) Core(TM) i5-1145G7',
  platform: 'x86',
  memory: '16',
  secureboot: 'false',
  systemboottime: '2026-12-16 05:00:00',
  network: [{ eth0: '10.0.0.5' }],
  disk: [{ sda: '128' }],
  extInfo: '',
  language: 'C.UTF-8',
}

export interface FixtureHub {
  port: number
  token: string
  /** The browser address, with the token in its fragment. */
  address: string
  scenario: Scenario
  requests: { method: string; url: string; token?: string }[]
  close(): Promise<void>
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
}

function send(res: ServerResponse, status: number, body: unknown): void {
  res.writeHead(status, { 'Content-Type': 'application/json' })
  res.end(JSON.stringify(body))
}

export interface FixtureOptions {
  /** Listen here instead of on a port the OS picks. */
  port?: number
  /** A page origin (other than the hub's own) allowed to call the API, as the console's is. */
  allowOrigin?: string
  /** The access token to require (a fresh random one otherwise). */
  token?: string
}

export async function startFixtureHub(scenario: Scenario, options: FixtureOptions = {}): Promise<FixtureHub> {
  const root = uiDir()
  const token = options.token ?? randomBytes(16).toString('hex')
  const hub = { scenario, requests: [] as FixtureHub['requests'] }

  async function serveFile(url: string, res: ServerResponse) {
    const rel = decodeURIComponent(url.split('?')[0]).replace(/^\/+/, '') || 'index.html'
    const file = path.resolve(root, rel)
    if (!file.startsWith(root + path.sep)) return send(res, 404, { message: 'not found' })
    try {
      const data = await readFile(file)
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' })
      res.end(data)
    } catch {
      send(res, 404, { message: 'not found' })
    }
  }

  function answer(req: IncomingMessage, res: ServerResponse) {
    const url = req.url ?? '/'
    const sc = hub.scenario
    if (url === '/api/v1/plugins/list') {
      if ((sc.listDown ?? 0) > 0) {
        sc.listDown = (sc.listDown ?? 0) - 1
        return send(res, 503, { message: 'no plugin client' })
      }
      return send(res, 200, { plugins: sc.plugins })
    }
    if (url === '/api/v1/frontend/owner') return send(res, 200, { owner: 'local_frontend' })
    const [, plugin, command] = /^\/api\/v1\/([^/?]+)\/([^?]+)/.exec(url) ?? []
    if (!plugin || !sc.plugins.includes(plugin) || sc.gone?.includes(plugin))
      return send(res, 404, { message: 'plugin not found' })
    const uri = url.slice(1)
    if (command === 'systeminfo')
      return send(res, 200, { URI: uri, sessionid: '1', result: { status: 200, ...UBUNTU_X86 } })
    if (command === 'capability') {
      const e = (sc.functions?.[plugin] ?? []).map((n) => ({ n }))
      return send(res, 200, { URI: uri, sessionid: '1', result: { status: 200, [plugin]: { e } } })
    }
    return send(res, 200, { URI: uri, sessionid: '1', result: { status: 200 } })
  }

  const server: Server = createServer((req, res) => {
    req.resume()
    req.on('end', () => {
      const url = req.url ?? '/'
      if (options.allowOrigin && req.headers.origin === options.allowOrigin) {
        res.setHeader('Access-Control-Allow-Origin', options.allowOrigin)
        res.setHeader('Access-Control-Allow-Headers', 'Content-Type, X-Kestrum-Token, X-Kestrum-Client')
        res.setHeader('Access-Control-Allow-Methods', 'GET, POST')
        if (req.method === 'OPTIONS') return void res.writeHead(204).end()
      }
      if (!url.startsWith('/api/')) return void serveFile(url, res)
      const given = req.headers['x-kestrum-token'] as string | undefined
      hub.requests.push({ method: req.method ?? '', url, token: given })
      if (given !== token) return send(res, 401, { message: 'unauthorized' })
      answer(req, res)
    })
  })
  await new Promise<void>((resolve) => server.listen(options.port ?? 0, '127.0.0.1', resolve))
  const port = (server.address() as AddressInfo).port
  return Object.assign(hub, {
    port,
    token,
    address: `http://127.0.0.1:${port}/#token=${token}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  })
}
