/**
 * The console shell against the real staged hub, agent and genplug, the way an
 * operator meets trouble: a refused token, the agent going away and coming
 * back, an unknown address, declining the agreement, the keyboard, and the
 * CJK language names. One suite serves the whole file.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import type { Page } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { watchPage, type PageWatch } from './support/pageErrors'
import { BUILD, missingSuitePrograms, STAGE } from './support/paths'
import { startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`shell suite: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); its tests are skipped`)

const WAIT = { timeout: 60_000 }
const SHOTS = path.join(BUILD, 'test-logs', 'screenshots')

describe.skipIf(missing.length > 0)('the shell against the staged suite', () => {
  let suite: Suite
  let browser: Browser
  let page: Page
  let watch: PageWatch

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true })
    ;[suite, browser] = await Promise.all([startSuite(), openBrowser()])
  })
  afterAll(async () => {
    await browser?.close()
    await suite?.stop()
  })
  beforeEach(async () => {
    page = await browser.context.newPage()
    watch = watchPage(page)
  })
  afterEach(async () => {
    watch.dispose()
    await page.close()
  })

  /** Opens `address` with the agreement accepted (or not) and the given language. */
  async function open(address: string, { accepted = true, language = 'en-US' } = {}) {
    await page.goto(`http://127.0.0.1:${suite.httpPort}/favicon.svg`)
    await page.evaluate(
      ([ok, lang]) => {
        localStorage.clear()
        if (ok) localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
        localStorage.setItem('Kestrum', JSON.stringify({ language: lang }))
      },
      [accepted, language] as const,
    )
    await page.goto(address)
  }
  const banner = () => page.locator('[data-test="connection-banner"]')

  it('tells the operator that a wrong token was refused, and what to do', async () => {
    watch.expectFailure(/\/api\//)
    await open(`http://127.0.0.1:${suite.httpPort}/#token=wrong&ws=${suite.wsPort}`)
    await page.locator('[data-test="connection-banner"][data-state="refused"]').waitFor(WAIT)
    expect(await banner().textContent()).toMatch(/Access refused.*address the launcher printed/s)
    await page.screenshot({ path: path.join(SHOTS, 'shell-refused.png') })
    watch.assertClean()
  })

  it('greys the page while the agent is gone and brings it back by itself when it returns', async () => {
    await open(suite.address)
    await page.waitForURL(/#\/lockdown-information$/, WAIT)
    await page.locator('[data-test="info-page"]').waitFor(WAIT)
    expect(await banner().count()).toBe(0)

    // While the agent is away the pages' own questions are refused by the hub.
    watch.expectFailure(/\/api\/v1\/(lockdown|osrefinement|toolbench)\//)
    await suite.stop('agent')
    const gone = page.locator('[data-test="connection-banner"][data-state="pluginGone"]')
    await gone.waitFor(WAIT)
    expect(await gone.textContent()).toContain('Lockdown Utility is not connected')
    const content = page.locator('[data-test="content"]')
    expect(await content.evaluate((el) => (el as HTMLElement).inert)).toBe(true)
    expect(await page.locator('[data-test="menu-lockdown-information"]').isDisabled()).toBe(true)
    await page.screenshot({ path: path.join(SHOTS, 'shell-agent-gone.png') })

    suite.start('agent')
    await banner().waitFor({ state: 'detached', ...WAIT })
    await expect.poll(() => content.evaluate((el) => (el as HTMLElement).inert), WAIT).toBe(false)
    await page.locator('[data-test="info-page"]').waitFor(WAIT)
    expect(await page.locator('[data-test="menu-lockdown-information"]').isEnabled()).toBe(true)
    expect(new URL(page.url()).hash).toBe('#/lockdown-information')
    await page.screenshot({ path: path.join(SHOTS, 'shell-agent-back.png') })
    watch.assertClean()
  })

  it('shows an unknown address inside the layout, with the way back; the menu answers the keyboard', async () => {
    await open(suite.address)
    await page.waitForURL(/#\/lockdown-information$/, WAIT)
    await page.evaluate(() => (window.location.hash = '#/no-such-page'))
    await page.locator('[data-test="not-found"]').waitFor(WAIT)
    expect(await page.locator('[data-test="not-found"]').textContent()).toContain('/no-such-page')
    expect(await page.locator('[data-test="menu-lockdown-information"]').isVisible()).toBe(true)
    expect(await page.locator('[data-test="plugin-button"]').isVisible()).toBe(true)
    await page.locator('[data-test="not-found-back"]').click()
    await page.waitForURL(/#\/lockdown-information$/, WAIT)

    // The next usable entry is reached with Tab and opened with Enter, once
    // the plugin's capability answer has made the entries usable.
    const usable = '[data-test^="menu-lockdown-"]:not([data-test="menu-lockdown-information"]):enabled'
    await page.locator(usable).first().waitFor(WAIT)
    await page.locator('[data-test="menu-lockdown-information"]').focus()
    await page.keyboard.press('Tab')
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('data-test') ?? '')
    expect(focused).toMatch(/^menu-lockdown-(startup|unifiedwrite|keyboard|embeddedlogon)$/)
    await page.keyboard.press('Enter')
    await page.waitForURL(new RegExp(`#/${focused.slice('menu-'.length)}$`), WAIT)
    watch.assertClean()
  })

  it('leaves a browser on a closed page after Disagree, until the agreement is read again', async () => {
    await open(suite.address, { accepted: false })
    await page.getByRole('button', { name: 'Disagree', exact: true }).click()
    const closed = page.locator('[data-test="eula-declined"]')
    await closed.waitFor(WAIT)
    expect(await closed.textContent()).toContain('stays closed until the agreement is accepted')
    await page.screenshot({ path: path.join(SHOTS, 'shell-eula-declined.png') })
    await page.locator('[data-test="eula-read-again"]').click()
    await page.getByRole('button', { name: 'Agree', exact: true }).click()
    await page.waitForURL(/#\/lockdown-information$/, WAIT)
    watch.assertClean()
  })

  it('draws the language names with real glyphs, and keeps Japanese menu labels whole', async () => {
    await open(suite.address, { language: 'ja-JP' })
    await page.locator('[data-test="menu-lockdown-unifiedwrite"]', { hasText: '統合書き込みフィルター' }).waitFor(WAIT)
    // Each label stays on one line: none of them is wider than the menu.
    const lines = await page.locator('.k-side__label').evaluateAll((els) =>
      els.map((el) => {
        const range = document.createRange()
        range.selectNodeContents(el)
        return [el.textContent, new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size]
      }),
    )
    expect(lines.filter(([, n]) => n !== 1)).toEqual([])

    await page.locator('[data-test="language"]').click()
    const options = page.locator('.el-select-dropdown__item')
    await options.first().waitFor(WAIT)
    await page.screenshot({ path: path.join(SHOTS, 'shell-ja-languages.png') })
    // A character the fonts lack is drawn as the same empty box as a code point
    // no font has; every character of the names must draw differently.
    const tofu = await options.evaluateAll((els) => {
      const canvas = document.createElement('canvas')
      canvas.width = 64
      canvas.height = 64
      const ctx = canvas.getContext('2d')!
      const draw = (font: string, ch: string) => {
        ctx.clearRect(0, 0, 64, 64)
        ctx.font = font
        ctx.fillText(ch, 4, 40)
        return canvas.toDataURL()
      }
      return els.flatMap((el) => {
        const font = getComputedStyle(el).font
        const missing = draw(font, '\u{10FFFD}')
        return [...(el.textContent ?? '').trim()].filter((ch) => ch.trim() && draw(font, ch) === missing)
      })
    })
    expect(tofu).toEqual([])
    watch.assertClean()
  })
})
