/**
 * Long work does not block the console: while the real-time kernel installs,
 * its cover holds only its page, the header lists it with its elapsed time and
 * progress, another page can be opened meanwhile, and the list leads back to
 * it; a Toolbench run is listed the same way while it works.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { missingSuitePrograms, STAGE } from './support/paths'
import { watchPage, type PageWatch } from './support/pageErrors'
import { startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length) console.warn(`task indicator: the staged suite is incomplete under ${STAGE}; skipped`)

const WAIT = { timeout: 120_000 }

describe.skipIf(missing.length > 0)('the task indicator on Ubuntu x86_64', () => {
  let suite: Suite
  let browser: Browser
  let page: Page
  let watch: PageWatch

  beforeAll(async () => {
    // Each package takes a second to set up: the installation runs long enough to leave it.
    suite = await startSuite({ env: { KESTRUM_SIM_MINUTE_S: '3', KESTRUM_SIM_PACKAGE_S: '1' } })
    browser = await openBrowser()
    page = browser.page
    watch = watchPage(page)
    watch.expectFailure(/\/none$/)
  }, WAIT.timeout)
  afterAll(async () => {
    watch?.dispose()
    await browser?.close()
    await suite?.stop()
  })

  async function openAt(route: string) {
    await page.goto(`http://127.0.0.1:${suite.httpPort}/none`)
    await page.evaluate((r) => {
      localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
      localStorage.setItem('kestrum.startupRoute', JSON.stringify({ route: r, owner: 'test', updatedAt: 1 }))
    }, route)
    await page.goto(suite.address)
    await page.waitForURL(new RegExp(`#/${route}$`), WAIT)
  }
  const indicator = () => page.locator('[data-test="task-indicator"]')
  const item = (id: string) => page.locator(`[data-test="task-list"] [data-test="task-${id}"]`)

  it('lists a kernel installation with its time and progress while other pages stay open to the operator', async () => {
    await openAt('osrefinement-softrealtime')
    await page.locator('[data-test="switch-realtime"]').click()
    const ask = page.locator('.el-message-box', { hasText: 'Would you like to enable real-time monitoring?' })
    await ask.getByRole('button', { name: 'Confirm', exact: true }).click()
    const cover = page.locator('[data-test="progress-overlay"]')
    await cover.waitFor(WAIT)
    expect(await cover.locator('[data-test="progress-elapsed"]').textContent()).toMatch(/^Running for \d+:\d\d$/)

    await expect.poll(() => indicator().textContent(), WAIT).toContain('1 running')
    await indicator().click()
    const install = item('progress:Reboot to enable/disable realtime')
    await install.waitFor(WAIT)
    expect(await install.locator('[data-test="task-elapsed"]').textContent()).toMatch(/^\d+:\d\d$/)
    await install.locator('.el-progress').waitFor(WAIT)

    // The side menu still works: another page opens while the kernel installs.
    await page.keyboard.press('Escape')
    await page.locator('[data-test="task-list"]').waitFor({ state: 'hidden', ...WAIT })
    await page.locator('[data-test="menu-osrefinement-information"]').click()
    await page.waitForURL(/#\/osrefinement-information$/, WAIT)
    await indicator().click()
    await expect.poll(() => install.textContent(), WAIT).toContain('Still running on the device')
    await install.getByRole('button', { name: 'Open its page' }).click()
    await page.waitForURL(/#\/osrefinement-softrealtime$/, WAIT)

    // Followed again to its end, when it leaves the list and a restart is due.
    await page.locator('[data-test="restart-needed"]', { hasText: 'real-time kernel' }).waitFor(WAIT)
    await indicator().waitFor({ state: 'detached', ...WAIT })
    expect(await page.locator('.el-message-box', { hasText: 'Setup failed' }).count()).toBe(0)
    watch.assertClean()
  }, 300_000)

  it('lists a Toolbench run while it works', async () => {
    await openAt('toolbench-home')
    const card = page.locator('[data-test="tool-cpu_stress"]')
    await card.locator('[data-test="tool-settings"]').click()
    const duration = page.locator('[data-test="param-duration"] input')
    await duration.fill('6')
    await duration.press('Tab')
    await page.locator('[data-test="settings-run"]').click()
    await card.locator('[data-test="tool-state"]', { hasText: 'running' }).waitFor(WAIT)
    await page.keyboard.press('Escape')
    await expect.poll(() => indicator().textContent(), WAIT).toContain('1 running')
    await indicator().click()
    await item('toolbench:cpu_stress').waitFor(WAIT)
    expect(await item('toolbench:cpu_stress').textContent()).toContain('Toolbench: ')
    await card.locator('[data-test="tool-state"]', { hasText: 'completed' }).waitFor(WAIT)
    await indicator().waitFor({ state: 'detached', ...WAIT })
    watch.assertClean()
  }, 300_000)
})
