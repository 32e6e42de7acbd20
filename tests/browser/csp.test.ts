/**
 * The UI the real hub serves runs under its Content-Security-Policy: every
 * page of the route table, the dialogs and the dark theme work with no
 * violation reported, and what the policy is there to stop is stopped.
 * Skipped until the hub, agent and genplug are staged.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { missingSuitePrograms } from './support/paths'
import { startSuite, type Suite } from './support/suite'
import { watchPage, type PageWatch } from './support/pageErrors'

const missing = missingSuitePrograms()
const WAIT = { timeout: 60_000 }

/** Reports every violation the page sees, as the browser describes it. */
async function collectViolations(page: Page): Promise<string[]> {
  const found: string[] = []
  page.on('console', (msg) => {
    if (/Content.Security.Policy/i.test(msg.text())) found.push(`console: ${msg.text()}`)
  })
  await page.exposeFunction('reportViolation', (text: string) => found.push(text))
  // Injected through the browser's debugging channel, so the policy does not apply to it.
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      const report = (window as unknown as { reportViolation: (t: string) => void }).reportViolation
      report(`${e.effectiveDirective} blocked ${e.blockedURI || 'inline'} (${e.sourceFile}:${e.lineNumber})`)
    })
  })
  return found
}

/**
 * Counts the page's loads of scripts, styles, images and fonts in flight;
 * `settled()` waits for a moment with none. API calls are left out: a page may
 * keep one open for as long as a device action runs, and a refused connection
 * is reported the moment it is tried.
 */
function trackRequests(page: Page): { settled(): Promise<void> } {
  const api = new Set(['xhr', 'fetch', 'eventsource', 'websocket'])
  const inFlight = new Set<Request>()
  page.on('request', (r) => { if (!api.has(r.resourceType())) inFlight.add(r) })
  page.on('requestfinished', (r) => void inFlight.delete(r))
  page.on('requestfailed', (r) => void inFlight.delete(r))
  return {
    settled: () => expect.poll(() => [...inFlight].map((r) => r.url()), { timeout: 15_000, interval: 100 }).toEqual([]),
  }
}

describe.skipIf(missing.length > 0)(`the UI under the hub's Content-Security-Policy${missing.length ? ` (missing: ${missing.join(', ')})` : ''}`, () => {
  let suite: Suite
  let browser: Browser
  let page: Page
  let watch: PageWatch
  let violations: string[]
  let requests: { settled(): Promise<void> }

  beforeAll(async () => {
    suite = await startSuite()
    browser = await openBrowser()
    page = browser.page
    violations = await collectViolations(page)
    watch = watchPage(page)
    requests = trackRequests(page)
  })
  afterAll(async () => {
    watch?.dispose()
    await browser?.close()
    await suite?.stop()
  })

  it('sends the policy with the page, and every page runs under it without a violation', async () => {
    const response = await page.goto(suite.address)
    const policy = response?.headers()['content-security-policy'] ?? ''
    expect(policy).toContain("script-src 'self'")
    expect(policy).toContain("frame-ancestors 'none'")

    await page.locator('[data-test="eula-agree"]').click(WAIT)
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
    await requests.settled()

    // Every route the router knows (the catch-all pattern aside), so pages added later are covered too.
    const paths = await page.evaluate(() => {
      const app = (document.getElementById('app') as unknown as { __vue_app__: { config: { globalProperties: { $router: { getRoutes(): { path: string }[] } } } } }).__vue_app__
      return app.config.globalProperties.$router.getRoutes().map((r) => r.path).filter((p) => p !== '/' && !p.includes(':'))
    })
    expect(paths.length).toBeGreaterThan(10)
    for (const path of paths) {
      // The shell may move the page itself while it settles; a move it cancels is made again.
      const go = () =>
        page.evaluate(async (to) => {
          type Router = { push(p: string): Promise<unknown>; currentRoute: { value: { path: string } } }
          const app = (document.getElementById('app') as unknown as { __vue_app__: { config: { globalProperties: { $router: Router } } } }).__vue_app__
          const router = app.config.globalProperties.$router
          await router.push(to)
          return router.currentRoute.value.path
        }, path)
      await expect.poll(go, { timeout: 15_000, interval: 500 }).toBe(path)
      await requests.settled()
    }

    // The device summary shows sanitised markup; the dark theme restyles everything.
    await page.locator('[data-test="device-summary-button"]').click()
    await page.locator('[data-test="device-summary"]').waitFor(WAIT)
    await page.keyboard.press('Escape')
    await page.locator('[data-test="theme-button"]').click()
    await requests.settled()

    expect(violations).toEqual([])
    // A script the policy stopped would surface as a page error. How the device
    // answered each page's calls is the business of that page's own tests: a
    // tour this quick can keep the agent busy past its liveness check.
    expect(watch.problems.splice(0).filter((p) => p.startsWith('page error'))).toEqual([])
  })

  it('refuses an injected inline script and a connection to another port', async () => {
    violations.length = 0
    // The refused fetch is the test's own doing.
    watch.expectFailure(/127\.0\.0\.1:9\//)
    await page.evaluate(() => {
      const script = document.createElement('script')
      script.textContent = 'window.injected = true'
      document.head.append(script)
      void fetch('http://127.0.0.1:9/').catch(() => undefined)
    })
    await expect.poll(() => violations.join('\n'), WAIT).toMatch(/script-src-elem blocked inline/)
    await expect.poll(() => violations.join('\n'), WAIT).toMatch(/connect-src blocked http:\/\/127\.0\.0\.1:9/)
    expect(await page.evaluate(() => (window as unknown as { injected?: boolean }).injected)).toBeUndefined()
  })
})
