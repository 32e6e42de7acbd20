/**
 * The console UI in headless Chromium against the real staged hub, agent and
 * genplug (the hub serves the UI; browser fallback). Skipped, with the
 * missing programs named, until all three are staged.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { openBrowser, type Browser } from './support/chromium'
import { missingSuitePrograms, STAGE } from './support/paths'
import { startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`browser suite: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); its tests are skipped`)

const WAIT = { timeout: 60_000 }

describe.skipIf(missing.length > 0)(`against the staged suite${missing.length ? ` (missing: ${missing.join(', ')})` : ''}`, () => {
  let browser: Browser
  let suite: Suite | undefined

  beforeEach(async () => {
    browser = await openBrowser()
  })
  afterEach(async () => {
    await browser.close()
    await suite?.stop()
    suite = undefined
  })

  it('shows the agreement, then the three plugins and the selected side menu', async () => {
    suite = await startSuite()
    const { page } = browser
    await page.goto(suite.address)
    await page.locator('.el-dialog:has-text("END-USER LICENSE AGREEMENT")').waitFor(WAIT)
    await page.getByRole('button', { name: 'Agree', exact: true }).click()
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
    await page.locator('[data-test="menu-lockdown-information"]').waitFor(WAIT)
    await page.waitForURL(/#\/lockdown-information$/, WAIT)

    await page.locator('[data-test="plugin-button"]').click()
    const entries = page.locator('[data-test^="plugin-"]:not([data-test="plugin-button"]):not([data-test="plugin-selector"])')
    await expect.poll(() => entries.evaluateAll((els) => els.map((e) => e.getAttribute('data-test'))), WAIT).toEqual([
      'plugin-lockdown',
      'plugin-osrefinement',
      'plugin-toolbench',
    ])
    await page.locator('[data-test="plugin-toolbench"]').click()
    await page.waitForURL(/#\/toolbench-home$/, WAIT)
    expect(
      await page.locator('[data-test^="menu-"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-test'))),
    ).toEqual(['menu-toolbench-home', 'menu-toolbench-generic', 'menu-toolbench-sequence', 'menu-toolbench-logs'])
  })

  it('waits for the plugins while only genplug is connected, and selects them once the agent is up', async () => {
    suite = await startSuite(['genplug'])
    const { page } = browser
    await page.goto(`http://127.0.0.1:${suite.httpPort}/nothing`)
    await page.evaluate(() => localStorage.setItem('kestrum.eula', '{"acceptedAt":1}'))
    await page.goto(suite.address)
    await page.locator('[data-test="wait-plugin"]').waitFor(WAIT)
    suite.start('agent')
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Lockdown Utility' }).waitFor(WAIT)
    await page.locator('[data-test="menu-lockdown-information"]').waitFor(WAIT)
  })
})
