/**
 * The console UI in headless Chromium, served to the browser the way the hub
 * serves it (browser fallback: port from the address, token from the fragment,
 * agreement marker in local storage), against the fixture hub.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { startFixtureHub, type FixtureHub, type Scenario } from './support/fixtureHub'

const ALL = ['general', 'osrefinement', 'lockdown', 'toolbench']
const WAIT = { timeout: 30_000 }

let browser: Browser
let hub: FixtureHub | undefined

beforeEach(async () => {
  browser = await openBrowser()
})
afterEach(async () => {
  await browser.close()
  await hub?.close()
  hub = undefined
})

async function serve(scenario: Scenario): Promise<FixtureHub> {
  hub = await startFixtureHub(scenario)
  return hub
}

/** Loads the page with the agreement already accepted and optional stored entries. */
async function openAccepted(page: Page, h: FixtureHub, stored: Record<string, unknown> = {}) {
  await page.goto(`http://127.0.0.1:${h.port}/favicon-none`)
  await page.evaluate((entries) => {
    localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, JSON.stringify(v))
  }, stored)
  await page.goto(h.address)
}

const menuPaths = (page: Page) =>
  page.locator('[data-test^="menu-"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-test')))

describe('agreement', () => {
  it('is shown first, and once accepted the plugins load and it stays accepted', async () => {
    const h = await serve({ plugins: ALL })
    const { page } = browser
    await page.goto(h.address)
    const eula = page.locator('.el-dialog:has-text("END-USER LICENSE AGREEMENT")')
    await eula.waitFor(WAIT)
    // Nothing is asked of the hub before the operator agrees.
    expect(h.requests.filter((r) => r.url === '/api/v1/plugins/list')).toHaveLength(0)
    // The token left the address, and the router owns the fragment.
    expect(new URL(page.url()).hash).toBe('#/')

    await page.getByRole('button', { name: 'Agree', exact: true }).click()
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
    expect(h.requests.every((r) => r.token === h.token)).toBe(true)

    await page.reload()
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
    expect(await eula.isVisible()).toBe(false)
  })
})

describe('plugins and menus', () => {
  it('selects the plugin and page of the stored start-up route and shows the Toolbench menu', async () => {
    const h = await serve({ plugins: ALL })
    const { page } = browser
    await openAccepted(page, h, { 'kestrum.startupRoute': { route: 'toolbench-logs', owner: 'x', updatedAt: 1 } })
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Toolbench' }).waitFor(WAIT)
    await page.waitForURL(/#\/toolbench-logs$/, WAIT)
    expect(await menuPaths(page)).toEqual(['menu-toolbench-home', 'menu-toolbench-generic', 'menu-toolbench-sequence', 'menu-toolbench-logs'])
    await expect.poll(() => page.locator('[data-test="page-title"] h2').textContent(), WAIT).toBe('Logs')
    // Toolbench takes its system information from the OS refinement plugin.
    expect(h.requests.map((r) => r.url)).toContain('/api/v1/osrefinement/systeminfo')
  })

  it('greys lockdown pages the plugin lacks, opens the first page and switches plugin through the selector', async () => {
    const h = await serve({ plugins: ALL, functions: { lockdown: ['keyboardfilter'] } })
    const { page } = browser
    await openAccepted(page, h)
    await page.waitForURL(/#\/lockdown-information$/, WAIT)
    await expect.poll(() => page.locator('[data-test="info-page"]').textContent(), WAIT).toContain(
      'The Norvane utility provides embedded lockdown settings for easy customization on Ubuntu OS',
    )
    const keyboard = page.locator('[data-test="menu-lockdown-keyboard"]')
    await expect.poll(() => keyboard.getAttribute('data-support'), WAIT).toBe('true')
    expect(await page.locator('[data-test="menu-lockdown-unifiedwrite"]').getAttribute('data-support')).toBe('false')

    // The start-up's second list load (1.3 s in) selects by the start-up route
    // again; choose only after it.
    const lists = () => h.requests.filter((r) => r.url === '/api/v1/plugins/list').length
    await expect.poll(lists, WAIT).toBeGreaterThanOrEqual(2)
    await page.locator('[data-test="plugin-button"]').click()
    await page.locator('[data-test="plugin-osrefinement"]').click()
    await page.waitForURL(/#\/osrefinement-information$/, WAIT)
    expect(await page.locator('[data-test="plugin-selector"]').count()).toBe(0)
    await expect.poll(() => page.locator('[data-test="info-page"]').textContent(), WAIT).toContain(
      'OS Refinement utility provides some Ubuntu features',
    )
  })

  it('asks for a missing plugin list again until the suite is up', async () => {
    const h = await serve({ plugins: ALL, listDown: 2 })
    const { page } = browser
    await openAccepted(page, h)
    await page.locator('[data-test="wait-plugin"]').waitFor(WAIT)
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
    const lists = h.requests.filter((r) => r.url === '/api/v1/plugins/list')
    expect(lists.length).toBeGreaterThanOrEqual(3)
  })

  it('shows "plugin not found" once for a listed plugin that has gone', async () => {
    // Toolbench goes on to its menu and capability after a failed system
    // information, so two failures arrive within the toast's time.
    const h = await serve({ plugins: ['toolbench'], gone: ['toolbench'] })
    const { page } = browser
    await openAccepted(page, h)
    const toasts = page.locator('.kestrum-toast', { hasText: 'plugin not found' })
    await toasts.first().waitFor(WAIT)
    await expect
      .poll(() => h.requests.filter((r) => r.url === '/api/v1/toolbench/capability').length, WAIT)
      .toBe(1)
    // The capability failure's toast would come 1 s after its answer.
    await page.waitForTimeout(2000)
    expect(await toasts.count()).toBe(1)
  })
})

describe('footer settings', () => {
  it('relabels the shell when the language changes and keeps it', async () => {
    const h = await serve({ plugins: ALL })
    const { page } = browser
    await openAccepted(page, h)
    await page.locator('[data-test="menu-lockdown-information"]', { hasText: 'Information' }).waitFor(WAIT)
    await page.locator('[data-test="language"]').click()
    await page.locator('.el-select-dropdown__item', { hasText: '日文' }).click()
    await page.locator('[data-test="menu-lockdown-information"]', { hasText: '情報' }).waitFor(WAIT)
    await page.locator('[data-test="selected-plugin"]', { hasText: 'ロックダウンユーティリティ' }).waitFor(WAIT)
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('ja-JP')
    await page.reload()
    await page.locator('[data-test="menu-lockdown-information"]', { hasText: '情報' }).waitFor(WAIT)
  })

  it('keeps the dark theme over a reload', async () => {
    const h = await serve({ plugins: ALL })
    const { page } = browser
    await openAccepted(page, h)
    await page.locator('[data-test="theme-button"]').click()
    expect(await page.evaluate(() => document.body.classList.contains('dark'))).toBe(true)
    await page.reload()
    await page.locator('[data-test="theme-button"]').waitFor(WAIT)
    expect(await page.evaluate(() => document.body.classList.contains('dark'))).toBe(true)
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('Kestrum'))) ?? '{}')).toMatchObject({ theme: 'dark' })
  })

  it('falls back to English for a browser language outside the five', async () => {
    await browser.close()
    browser = await openBrowser('fr-FR')
    const h = await serve({ plugins: ALL })
    const { page } = browser
    await openAccepted(page, h)
    await page.locator('[data-test="menu-lockdown-information"]', { hasText: 'Information' }).waitFor(WAIT)
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en-US')
  })
})
