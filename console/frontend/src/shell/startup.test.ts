import { beforeEach, describe, expect, it, vi } from 'vitest'

const hostState = vi.hoisted(() => ({ config: '' as string | Error, posted: [] as unknown[] }))
vi.mock('../bridge/host', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  serverConfig: async () => {
    if (hostState.config instanceof Error) throw hostState.config
    return hostState.config
  },
}))
vi.mock('./windowMessages', () => ({
  postToHost: (m: unknown) => hostState.posted.push(m),
  onShellMessage: () => () => undefined,
}))

import { discoverPort } from './startup'
import { getPort, resetClient } from '../api/http'

beforeEach(() => {
  resetClient()
  hostState.posted = []
})

describe('port discovery', () => {
  it.each([
    ['the indented layout', '---\nnetwork:\n    http_port: 18931\n    websocket_port: 18932\n', 18931, true],
    ['a value that is no number', 'http_port: x\n', 18911, true],
    ['the missing-file answer', 'file not found!', 18911, false],
    ['a text without "http_port: "', '---\nnetwork:\n', 18911, false],
    ['a failing host call', new Error('gone'), 18911, false],
  ])('%s', async (_n, config, port, announced) => {
    hostState.config = config
    await discoverPort()
    expect(getPort()).toBe(port)
    expect(hostState.posted).toEqual(announced ? [{ getServerConfig: true }] : [])
  })
})
