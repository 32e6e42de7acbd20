import { beforeEach, describe, expect, it } from 'vitest'
import { hubToken, inConsoleWindow, isEulaExisted, serverConfig, takeFragmentSettings, writeEula } from './host'

beforeEach(() => {
  sessionStorage.clear()
  localStorage.clear()
  history.replaceState(null, '', '/')
  delete (window as { kestrum?: unknown }).kestrum
})

describe('address fragment', () => {
  it.each([
    ['#token=abc123', 'abc123', null, '#/'],
    ['#abc123', 'abc123', null, '#/'],
    ['#token=abc&ws=18950', 'abc', '18950', '#/'],
    ['#/toolbench-logs?token=abc', 'abc', null, '#/toolbench-logs'],
    ['#/lockdown-information', '', null, '#/lockdown-information'],
    ['#ws=x', '', null, '#/'],
  ])('%s', async (hash, token, ws, left) => {
    history.replaceState(null, '', '/' + hash)
    takeFragmentSettings()
    expect(await hubToken()).toBe(token)
    expect(sessionStorage.getItem('kestrum.eventPort')).toBe(ws)
    expect(window.location.hash).toBe(left)
  })
})

describe('browser fallback', () => {
  it('describes the hub from the page address and keeps the agreement locally', async () => {
    expect(inConsoleWindow()).toBe(false)
    expect(await serverConfig()).toContain(`http_port: ${window.location.port || '80'}\n`)
    expect(await isEulaExisted()).toBe(false)
    await writeEula()
    expect(await isEulaExisted()).toBe(true)
  })
})

describe('console window', () => {
  it('calls the bound methods and trims the token', async () => {
    const answers: Record<string, unknown> = { ServerConfig: 'file not found!', HubToken: 'tok\n', IsEulaExisted: true }
    ;(window as { kestrum?: unknown }).kestrum = {
      call: async (method: string) => {
        if (!(method in answers)) throw new Error(`unknown method ${method}`)
        return answers[method]
      },
      emit: () => undefined,
      quit: () => undefined,
    }
    expect(inConsoleWindow()).toBe(true)
    expect(await serverConfig()).toBe('file not found!')
    expect(await hubToken()).toBe('tok')
    expect(await isEulaExisted()).toBe(true)
    await expect(writeEula()).rejects.toThrow(/unknown method WriteEula/)
  })
})
