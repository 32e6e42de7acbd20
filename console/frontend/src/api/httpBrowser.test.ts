// @vitest-environment jsdom
// @vitest-environment-options {"url": "http://127.0.0.1:8123/"}
// The page as the hub serves it: same origin as the hub, in a browser whose
// cookie store answers through another process.
import { afterEach, describe, expect, it, vi } from 'vitest'

vi.mock('../bridge/host', () => ({ hubToken: async () => 'T1' }))
vi.mock('../shell/windowMessages', () => ({ postToHost: () => undefined }))

import { request, resetClient, setPort } from './http'

afterEach(() => {
  vi.restoreAllMocks()
  Reflect.deleteProperty(window, 'cookieStore')
})

describe('a request from the page the hub serves', () => {
  it('leaves without waiting on the cookie store', async () => {
    // At start-up the store's answer queues behind the page's script work; a
    // store that never answers shows whether the request waits for it.
    Object.defineProperty(window, 'cookieStore', {
      configurable: true,
      value: { get: () => new Promise(() => undefined) },
    })
    const sent: { token: string | null; xsrf: string | null }[] = []
    const headers = new Map<string, string>()
    vi.spyOn(XMLHttpRequest.prototype, 'setRequestHeader').mockImplementation((name, value) => {
      headers.set(name.toLowerCase(), value)
    })
    vi.spyOn(XMLHttpRequest.prototype, 'send').mockImplementation(() => {
      sent.push({
        token: headers.get('x-kestrum-token') ?? null,
        xsrf: headers.get('x-xsrf-token') ?? null,
      })
    })
    resetClient()
    setPort(8123)
    void request('GET', '/api/v1/plugins/list')
    await vi.waitFor(() => expect(sent).toHaveLength(1), { timeout: 2000 })
    expect(sent[0]).toMatchObject({ token: 'T1', xsrf: null })
  })
})
