/**
 * The Change history page in headless Chromium against the real staged hub,
 * agent and genplug on the device simulator: a change made on another page is
 * listed with who made it, its diff is shown, and Undo (confirmed) puts the
 * device's file back byte for byte.
 */
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openBrowser, type Browser } from './support/chromium'
import { watchPage, type PageWatch } from './support/pageErrors'
import { missingSuitePrograms, STAGE } from './support/paths'
import { startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`change history page: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); skipped`)

const WAIT = { timeout: 180_000 }
const SLOW = { timeout: 300_000 }

describe.skipIf(missing.length > 0)('change history page', SLOW, () => {
  let suite: Suite
  let browser: Browser
  let watch: PageWatch

  beforeAll(async () => {
    ;[suite, browser] = await Promise.all([startSuite({ profile: 'ubuntu-x86_64' }), openBrowser()])
    browser.page.setDefaultTimeout(WAIT.timeout)
    await browser.page.goto(`http://127.0.0.1:${suite.httpPort}/nothing`)
    await browser.page.evaluate(() => localStorage.setItem('kestrum.eula', '{"acceptedAt":1}'))
    watch = watchPage(browser.page)
  })
  afterAll(async () => {
    watch?.dispose()
    await browser?.close()
    await suite?.stop()
  })

  it('lists a change made on another page, shows its diff and undoes it', async () => {
    const { page } = browser
    const gdm = path.join(suite.sysroot, 'etc/gdm3/custom.conf')
    const before = readFileSync(gdm)

    // The change, on the lockdown start-up page.
    await page.goto(suite.address)
    const startup = page.locator('[data-test="menu-lockdown-startup"][data-support="true"]')
    await startup.waitFor(WAIT)
    await startup.click()
    await page.locator('.el-loading-mask').first().waitFor({ state: 'hidden', ...WAIT })
    await page.locator('[data-test="autologon-user"]').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: /^guest$/ }).click()
    await page.locator('[data-test="autologon-switch"]').click()
    await page.locator('.el-message-box:visible', { hasText: 'Warning' }).locator('.el-button--primary').click()
    await page.locator('.el-message-box:visible', { hasText: 'Setup Completed' }).waitFor(WAIT)
    await page.keyboard.press('Escape')
    expect(readFileSync(gdm, 'utf8')).toMatch(/^AutomaticLogin=guest$/m)

    // The history lists it, named as the console's.
    await page.locator('[data-test="journal-history-button"]').click()
    await page.waitForURL(/#\/journal-history$/, WAIT)
    const row = page.locator('.el-table__row', { hasText: 'lockdown / automaticlogon' }).first()
    await row.waitFor(WAIT)
    await expect.poll(() => row.textContent()).toContain('console')
    const id = Number((await row.locator('td').first().textContent())?.trim())
    expect(id).toBeGreaterThan(0)

    // Its diff.
    await page.locator(`[data-test="journal-show-${id}"]`).click()
    const diff = page.locator('[data-test="journal-file-/etc/gdm3/custom.conf"] [data-test="journal-diff"]')
    await diff.waitFor(WAIT)
    expect((await diff.locator('.is-add').allTextContents()).map((s) => s.trim())).toContain('+AutomaticLogin=guest')

    // Undo asks first; declining changes nothing.
    await page.locator(`[data-test="journal-undo-${id}"]`).click()
    await page.locator('.el-message-box:visible .el-button:not(.el-button--primary)').click()
    expect(readFileSync(gdm, 'utf8')).toMatch(/^AutomaticLogin=guest$/m)

    await page.locator(`[data-test="journal-undo-${id}"]`).click()
    await page.locator('.el-message-box:visible', { hasText: 'Warning' }).locator('.el-button--primary').click()
    const done = page.locator('.el-message-box:visible', { hasText: `Change ${id} was undone.` })
    await done.waitFor(WAIT)
    await expect.poll(() => done.textContent()).toContain('A restart is needed')
    await done.locator('.el-button--primary').click()
    expect(readFileSync(gdm).equals(before)).toBe(true)

    // The entry now says it was undone and offers no second undo.
    await expect.poll(() => page.locator(`[data-test="journal-undo-${id}"]`).isDisabled(), WAIT).toBe(true)
    await expect.poll(() => page.locator('.el-table__row', { hasText: 'journal / undo' }).count(), WAIT).toBeGreaterThan(0)
    watch.assertClean()
  })
})
