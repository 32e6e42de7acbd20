/**
 * A change the device takes longer to make than the console waits: the page
 * says there was no answer in that time and that the device may still apply
 * it (not "Setup failed"), then reads the state again and shows what the
 * device really did. The hub's time budget comes from its settings route,
 * answered here with a short budget, and the simulated device is slow at
 * `gsettings set`.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openBrowser, type Browser } from './support/chromium'
import { missingSuitePrograms, STAGE } from './support/paths'
import { watchPage } from './support/pageErrors'
import { startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length) console.warn(`slow device: the staged suite is incomplete under ${STAGE}; skipped`)

const WAIT = { timeout: 120_000 }
// The console waits the budget and 5 s more (8 s); the device takes 14 s.
const BUDGET_S = 3
const SLOW_S = 14

describe.skipIf(missing.length > 0)('a change slower than the console waits', () => {
  let suite: Suite
  let browser: Browser

  beforeAll(async () => {
    suite = await startSuite({ env: { KESTRUM_SIM_SLOW: 'gsettings set', KESTRUM_SIM_SLOW_S: String(SLOW_S) } })
    browser = await openBrowser()
  }, WAIT.timeout)
  afterAll(async () => {
    await browser?.close()
    await suite?.stop()
  })

  const banners = () =>
    suite.simulate('sudo', '-u', 'kestrel', 'gsettings', 'get', 'org.gnome.desktop.notifications', 'show-banners').trim()

  it('says the device may still apply it, then shows the state the device reports', async () => {
    const { page } = browser
    const watch = watchPage(page)
    // The change's own request is the one that goes unanswered.
    watch.expectFailure(/\/api\/v1\/osrefinement\/notification$/)
    watch.expectFailure(/\/none$/)
    await page.route('**/api/v1/hub/settings', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ request_timeout_seconds: BUDGET_S }) }),
    )
    await page.goto(`http://127.0.0.1:${suite.httpPort}/none`)
    await page.evaluate(() => {
      localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
      localStorage.setItem('kestrum.startupRoute', JSON.stringify({ route: 'osrefinement-setting', owner: 'test', updatedAt: 1 }))
    })
    await page.goto(suite.address)
    await page.waitForURL(/#\/osrefinement-setting$/, WAIT)
    const sw = page.locator('[data-test="switch-notification"]')
    await sw.waitFor(WAIT)
    const isOn = async () => ((await sw.getAttribute('class')) ?? '').includes('is-checked')
    expect(banners()).toBe('true')
    expect(await isOn()).toBe(false)

    await sw.click()
    const confirm = page.locator('.el-message-box', { hasText: 'Please confirm' })
    await confirm.getByRole('button', { name: 'Confirm', exact: true }).click()

    const notice = page.locator('.el-message-box', { hasText: `No answer in ${BUDGET_S + 5} s; the device may still apply it.` })
    await notice.waitFor(WAIT)
    expect(await page.locator('.el-message-box', { hasText: 'Setup failed' }).count()).toBe(0)
    await notice.getByRole('button', { name: 'Confirm', exact: true }).click()

    // The device finishes after the console stopped waiting; the page follows it.
    await expect.poll(banners, WAIT).toBe('false')
    await expect.poll(isOn, WAIT).toBe(true)
    watch.assertClean()
    watch.dispose()
  }, 300_000)
})
