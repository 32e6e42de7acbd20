/**
 * Accessibility of every offered page, in both themes, against the staged
 * suite on the x86_64 simulator: axe-core finds no critical or serious rule
 * hit, and the keyboard alone works the plugin selector and a button that
 * carries a tooltip.
 */
import { createRequire } from 'node:module'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { FRONTEND, missingSuitePrograms, STAGE } from './support/paths'
import { pluginsListed, startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`accessibility: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); skipped`)

// axe-core's Playwright driver lives with the UI's npm packages, like playwright-core.
const { AxeBuilder } = createRequire(path.join(FRONTEND, 'package.json'))(
  '@axe-core/playwright',
) as typeof import('@axe-core/playwright')

const WAIT = { timeout: 120_000 }
const LONG = 600_000

/** The pages of each plugin on this device, the first being where the console opens. */
const ROUTES: Record<string, string[]> = {
  lockdown: ['lockdown-information', 'lockdown-startup', 'lockdown-unifiedwrite', 'lockdown-keyboard', 'lockdown-embeddedlogon'],
  osrefinement: ['osrefinement-information', 'osrefinement-setting', 'osrefinement-softrealtime', 'osrefinement-energy'],
  toolbench: ['toolbench-home', 'toolbench-generic', 'toolbench-sequence', 'toolbench-logs'],
}

type Impact = 'critical' | 'serious' | 'moderate' | 'minor'

/** Opens the console at `route` with the agreement accepted and the theme set. */
async function openAt(page: Page, suite: Suite, route: string, theme: 'light' | 'dark') {
  await page.goto(`http://127.0.0.1:${suite.httpPort}/none`)
  await page.evaluate(
    ([r, t]) => {
      localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
      localStorage.setItem('kestrum.startupRoute', JSON.stringify({ route: r, owner: 'test', updatedAt: 1 }))
      localStorage.setItem('Kestrum', JSON.stringify({ theme: t, language: 'en-US' }))
    },
    [route, theme],
  )
  await page.goto(suite.address)
  await page.waitForURL(new RegExp(`#/${route}$`), WAIT)
}

/** Counts the page's requests still under way, so a check can wait for the page to have drawn its answers. */
function trackRequests(page: Page) {
  let open = 0
  page.on('request', () => void open++)
  page.on('requestfinished', () => void open--)
  page.on('requestfailed', () => void open--)
  return async function settled() {
    await page.locator('main > *').first().waitFor(WAIT)
    const end = Date.now() + WAIT.timeout
    for (;;) {
      const busy = await page.evaluate(() =>
        [...document.querySelectorAll('.el-loading-mask')].some((m) => (m as HTMLElement).offsetParent !== null),
      )
      if (open <= 0 && !busy) return
      if (Date.now() > end) throw new Error('the page never settled')
      await new Promise((r) => setTimeout(r, 100))
    }
  }
}

describe.skipIf(missing.length > 0)('accessibility on Ubuntu x86_64', () => {
  let suite: Suite
  let browser: Browser
  let settled: () => Promise<void>

  beforeAll(async () => {
    suite = await startSuite({ env: { KESTRUM_SIM_MINUTE_S: '3', KESTRUM_SIM_PACKAGE_S: '1' } })
    await pluginsListed(suite, Object.keys(ROUTES))
    browser = await openBrowser()
    settled = trackRequests(browser.page)
  }, LONG)
  afterAll(async () => {
    await browser?.close()
    await suite?.stop()
  })

  it(
    'finds no critical or serious axe rule hit on any page, light or dark',
    async () => {
      const { page } = browser
      const totals: Record<Impact, number> = { critical: 0, serious: 0, moderate: 0, minor: 0 }
      const bad: string[] = []
      for (const theme of ['light', 'dark'] as const) {
        for (const [plugin, routes] of Object.entries(ROUTES)) {
          await openAt(page, suite, routes[0], theme)
          for (const route of routes) {
            const entry = page.locator(`[data-test="menu-${route}"]`)
            await entry.waitFor(WAIT)
            if ((await entry.getAttribute('data-support')) !== 'true') {
              bad.push(`${theme} ${plugin}: ${route} is not offered on this device`)
              continue
            }
            if (!page.url().endsWith(`#/${route}`)) {
              await entry.click()
              await page.waitForURL(new RegExp(`#/${route}$`), WAIT)
            }
            await settled()
            const headings = await page.locator('h1').count()
            if (headings !== 1) bad.push(`${theme} ${route}: ${headings} level-one headings`)
            const result = await new AxeBuilder({ page }).analyze()
            for (const v of result.violations) {
              const impact = (v.impact ?? 'minor') as Impact
              totals[impact] += v.nodes.length
              if (impact === 'critical' || impact === 'serious')
                bad.push(`${theme} ${route}: ${impact} ${v.id} (${v.nodes.map((n) => n.html.slice(0, 200)).join('; ')})`)
            }
          }
        }
      }
      console.log(`axe totals over ${Object.values(ROUTES).flat().length} pages x 2 themes: ${JSON.stringify(totals)}`)
      expect(bad).toEqual([])
    },
    LONG,
  )

  it('works the plugin selector and a tooltip button by keyboard alone', async () => {
    const { page } = browser
    await openAt(page, suite, 'lockdown-information', 'light')
    await settled()

    // The selector: focus moves into it, the arrows move between entries,
    // Escape closes it and gives focus back to its button.
    await page.locator('[data-test="plugin-button"]').focus()
    await page.keyboard.press('Enter')
    const selector = page.getByRole('dialog', { name: 'Select Tool' })
    await selector.waitFor(WAIT)
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-test'))
    await expect.poll(focused).toBe('plugin-lockdown')
    await page.keyboard.press('ArrowDown')
    expect(await focused()).toBe('plugin-osrefinement')
    // Nothing behind the cover takes the keyboard while it is open.
    expect(await page.locator('[data-test="side-menu"]').evaluate((e) => e.closest('[inert]') !== null)).toBe(true)
    await page.keyboard.press('Escape')
    await selector.waitFor({ state: 'hidden', ...WAIT })
    expect(await focused()).toBe('plugin-button')
    expect(page.url()).toMatch(/#\/lockdown-information$/)

    // Choosing by keyboard selects the plugin and opens its first page.
    await page.keyboard.press('Enter')
    await selector.waitFor(WAIT)
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowDown')
    expect(await focused()).toBe('plugin-toolbench')
    await page.keyboard.press('Enter')
    await page.waitForURL(/#\/toolbench-home$/, WAIT)

    // A button inside a tooltip: Enter and Space both press it.
    const theme = page.locator('[data-test="theme-button"]')
    await theme.focus()
    await page.keyboard.press('Enter')
    await expect.poll(() => page.evaluate(() => document.body.classList.contains('dark'))).toBe(true)
    await page.keyboard.press('Space')
    await expect.poll(() => page.evaluate(() => document.body.classList.contains('dark'))).toBe(false)
  }, LONG)
})
