/**
 * Who is changing the device, against the real staged hub: the hub's event
 * socket tells each console when another front end takes over, and window
 * messages from a page of another origin cannot steer the shell. Skipped, with
 * the missing programs named, until the hub, agent and genplug are staged.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { missingSuitePrograms, STAGE } from './support/paths'
import { watchPage } from './support/pageErrors'
import { startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`owner tests: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); they are skipped`)

const WAIT = { timeout: 60_000 }
const REMOTE_NOTICE = '[data-test="owner-remote"]'

describe.skipIf(missing.length > 0)(`front-end owner${missing.length ? ` (missing: ${missing.join(', ')})` : ''}`, () => {
  let suite: Suite
  let browser: Browser

  beforeAll(async () => {
    suite = await startSuite()
    browser = await openBrowser()
    // Past the agreement for every page of this browser.
    const { page } = browser
    await page.goto(`http://127.0.0.1:${suite.httpPort}/nothing`)
    await page.evaluate(() => localStorage.setItem('kestrum.eula', '{"acceptedAt":1}'))
  })
  afterAll(async () => {
    await browser?.close()
    await suite?.stop()
  })

  /** Another front end (a remote console) claims the device through the hub's API. */
  async function claim(owner: string): Promise<void> {
    const answer = await fetch(`http://127.0.0.1:${suite.httpPort}/api/v1/frontend/owner`, {
      method: 'POST',
      headers: { 'X-Kestrum-Token': suite.token, 'Content-Type': 'application/json' },
      body: JSON.stringify({ owner }),
    })
    expect(answer.status).toBe(200)
    expect(await answer.json()).toEqual({ owner })
  }

  /** Opens the console in `page` and waits until the hub has answered on its event socket. */
  async function openConsole(page: Page): Promise<void> {
    const socket = page.waitForEvent('websocket', (ws) => new URL(ws.url()).pathname === '/local_frontend')
    await page.goto(suite.address)
    const ws = await socket
    await ws.waitForEvent('framereceived', {
      predicate: (f) => String(f.payload).includes('"frontend_owner"'),
      timeout: WAIT.timeout,
    })
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
  }

  it('shows when another front end takes over, in an open console and in one opened later', async () => {
    const first = browser.page
    const watch = watchPage(first)
    await openConsole(first)
    expect(await first.locator(REMOTE_NOTICE).count()).toBe(0)

    await claim('remote_frontend')
    await first.locator(REMOTE_NOTICE).waitFor(WAIT)

    // A console opened now learns the owner from the hub's first message.
    const second = await browser.context.newPage()
    const watchSecond = watchPage(second)
    await openConsole(second)
    await second.locator(REMOTE_NOTICE).waitFor(WAIT)

    await claim('local_frontend')
    await first.locator(REMOTE_NOTICE).waitFor({ state: 'detached', ...WAIT })
    await second.locator(REMOTE_NOTICE).waitFor({ state: 'detached', ...WAIT })
    await second.close()
    watch.assertClean()
    watchSecond.assertClean()
  })

  it('ignores owner messages from a page of another origin, and takes them from its own', async () => {
    // localhost and 127.0.0.1 are different origins: this page is foreign to the console.
    const foreign = await browser.context.newPage()
    await foreign.goto(`http://localhost:${suite.httpPort}/nothing`)
    const opened = browser.context.waitForEvent('page')
    await foreign.evaluate((address) => {
      ;(window as unknown as { ui: Window | null }).ui = window.open(address)
    }, suite.address)
    const ui = await opened
    const watch = watchPage(ui)
    await ui.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
    await claim('local_frontend')
    expect(await ui.locator(REMOTE_NOTICE).count()).toBe(0)

    // Note the foreign messages the console receives, after the shell's own listener.
    await ui.evaluate(() => {
      const seen: string[] = []
      ;(window as unknown as { seen: string[] }).seen = seen
      window.addEventListener('message', (e) => {
        if (e.origin !== window.location.origin) seen.push(e.origin)
      })
    })
    await foreign.evaluate(() => {
      const ui = (window as unknown as { ui: Window }).ui
      ui.postMessage({ owner: 'remote_frontend' }, '*')
      ui.postMessage({ type: 'OnMessage', value: { frontend_owner: 'remote_frontend' } }, '*')
    })
    const foreignOrigin = `http://localhost:${suite.httpPort}`
    await expect
      .poll(() => ui.evaluate(() => (window as unknown as { seen: string[] }).seen), WAIT)
      .toEqual([foreignOrigin, foreignOrigin])
    // The shell's listener ran first; one more task lets any redraw happen.
    await ui.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)))
    expect(await ui.locator(REMOTE_NOTICE).count()).toBe(0)

    // The same message from the console's own page is taken.
    await ui.evaluate(() => window.postMessage({ type: 'OnMessage', value: { frontend_owner: 'remote_frontend' } }, '*'))
    await ui.locator(REMOTE_NOTICE).waitFor(WAIT)
    watch.assertClean()
    await ui.close()
    await foreign.close()
  })
})
