/**
 * The UI the real hub serves runs under its Content-Security-Policy: every
 * page of the route table, the dialogs and the dark theme work with no
 * violation reported, and what the policy is there to stop is stopped.
 * Skipped until the hub, agent and genplug are staged.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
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

/** Counts the page's requests in flight; `settled()` waits for a moment with none. */
function trackRequests(page: Page): { settled(): Promise<void> } {
  let inFlight = 0
  page.on('request', () => void inFlight++)
  page.on('requestfinished', () => void inFlight--)
  page.on('requestfailed', () => void inFlight--)
  return {
    // Polling pages pause between rounds; that pause is the moment.
    settled: () => expect.poll(() => inFlight, { timeout: 15_000, interval: 100 }).toBe(0),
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

    // Every route the router knows, so pages added later are covered too.
    const paths = await page.evaluate(() => {
      const app = (document.getElementById('app') as unknown as { __vue_app__: { config: { globalProperties: { $router: { getRoutes(): { path: string }[] } } } } }).__vue_app__
      return app.config.globalProperties.$router.getRoutes().map((r) => r.path).filter((p) => p !== '/')
    })
    expect(paths.length).toBeGreaterThan(10)
    for (const path of paths) {
      await page.evaluate((to) => {
        const app = (document.getElementById('app') as unknown as { __vue_app__: { config: { globalProperties: { $router: { push(p: string): Promise<unknown> } } } } }).__vue_app__
        return app.config.globalProperties.$router.push(to)
      }, path)
      await page.waitForURL(new RegExp(`#${path}$`), WAIT)
      await requests.settled()
    }

    // The device summary shows sanitised markup; the dark theme restyles everything.
    await page.locator('[data-test="device-summary-button"]').click()
    await page.locator('[data-test="device-summary"]').waitFor(WAIT)
    await page.keyboard.press('Escape')
    await page.locator('[data-test="theme-button"]').click()
    await requests.settled()

    expect(violations).toEqual([])
    watch.assertClean()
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
