/**
 * The console UI as it runs inside the console window: the host's bound
 * methods give the interface configuration, the token and the agreement
 * marker, and the hub is a separate address that may not be up yet. The
 * window's bridge is played by a small init script holding what the host
 * would return; the page and the hub calls are real.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createServer } from 'node:net'
import { randomBytes } from 'node:crypto'
import { openBrowser, type Browser } from './support/chromium'
import { startFixtureHub, type FixtureHub } from './support/fixtureHub'

const WAIT = { timeout: 30_000 }
let browser: Browser
const hubs: FixtureHub[] = []

beforeEach(async () => {
  browser = await openBrowser()
})
afterEach(async () => {
  await browser.close()
  await Promise.all(hubs.splice(0).map((h) => h.close()))
})

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address() as { port: number }
      s.close(() => resolve(port))
    })
  })
}

/** The console host's `window.kestrum`, as the page sees it. */
function hostScript(httpPort: number) {
  return `
    window.__host = { token: '', eula: false, events: [], logs: [] };
    const methods = {
      ServerConfig: () => '---\\nnetwork:\\n    http_port: ${httpPort}\\n    websocket_port: 1\\n',
      HubToken: () => window.__host.token,
      GetVersion: () => 'Version: 2.0.7 Build: 26102215 VersionType: release',
      IsEulaExisted: () => window.__host.eula,
      WriteEula: () => { window.__host.eula = true; return null },
    };
    window.kestrum = Object.freeze({
      call: async (method, ...args) => {
        if (!methods[method]) throw new Error('unknown method ' + method);
        return methods[method](...args);
      },
      emit: (event, ...values) => window.__host.events.push([event, ...values]),
      quit: () => { window.__host.quit = true },
    });
  `
}

describe('inside the console window', () => {
  it('finds the hub through the host, waits for it to come up and picks up its fresh token', async () => {
    const pages = await startFixtureHub({ plugins: [] })
    hubs.push(pages)
    const origin = `http://127.0.0.1:${pages.port}`
    const hubPort = await freePort()
    const { page } = browser
    await page.addInitScript(hostScript(hubPort))
    await page.goto(`${origin}/`)

    await page.getByRole('button', { name: 'Agree', exact: true }).click()
    expect(await page.evaluate(() => (window as unknown as { __host: { eula: boolean } }).__host.eula)).toBe(true)
    await page.locator('[data-test="wait-plugin"]').waitFor(WAIT)
    expect(await page.evaluate(() => (window as unknown as { __host: { events: unknown[] } }).__host.events)).toEqual([
      ['sendTranslationSetting', 'en-US'],
    ])

    // The hub starts later, on the configured port, with a token the page has not read yet.
    const token = randomBytes(16).toString('hex')
    await page.evaluate((t) => ((window as unknown as { __host: { token: string } }).__host.token = t), token)
    const hub = await startFixtureHub({ plugins: ['general', 'osrefinement'] }, { port: hubPort, allowOrigin: origin, token })
    hubs.push(hub)
    await page.locator('[data-test="selected-plugin"]', { hasText: 'OS Refinement Utility' }).waitFor(WAIT)
    await page.waitForURL(/#\/osrefinement-information$/, WAIT)
    const statuses = hub.requests.filter((r) => r.url === '/api/v1/plugins/list').map((r) => r.token === hub.token)
    // One call with the old (empty) token, refused, then the token is read again.
    expect(statuses.slice(0, 2)).toEqual([false, true])
    expect(await page.locator('[data-test="version"]').textContent()).toContain('2.0.7')
  })
})
