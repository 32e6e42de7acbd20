/**
 * The lockdown pages in headless Chromium against the real staged hub, agent
 * and genplug on the device simulator. Each change is checked in the
 * simulated device's files, not only on the page. One suite per profile.
 */
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { openBrowser, type Browser } from './support/chromium'
import { watchPage, type PageWatch } from './support/pageErrors'
import { missingSuitePrograms, STAGE } from './support/paths'
import { startSuite, type Profile, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`lockdown pages: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); skipped`)

// State queries run a script per key; on a busy machine they take seconds each.
const WAIT = { timeout: 90_000 }
const POLL = { timeout: 30_000, interval: 200 }
/** The simulated desktop user the agent acts for (sim/env.sh). */
const DESKTOP_USER = 'kestrel'
/** A 1×1 PNG picture. */
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
)

/** One started suite and browser per profile, shared by the tests of a block. */
function lockdownSuite(profile: Profile) {
  const ctx = {} as { suite: Suite; browser: Browser; page: Page; watch: PageWatch; loaded: boolean }

  beforeAll(async () => {
    ;[ctx.suite, ctx.browser] = await Promise.all([startSuite({ profile }), openBrowser()])
    ctx.page = ctx.browser.page
    ctx.page.setDefaultTimeout(WAIT.timeout)
    // The agreement is accepted already; these tests are about the pages.
    await ctx.page.goto(`http://127.0.0.1:${ctx.suite.httpPort}/nothing`)
    await ctx.page.evaluate(() => localStorage.setItem('kestrum.eula', '{"acceptedAt":1}'))
    ctx.watch = watchPage(ctx.page)
  })
  afterEach(() => ctx.watch.assertClean())
  afterAll(async () => {
    ctx.watch?.dispose()
    await ctx.browser?.close()
    await ctx.suite?.stop()
  })

  return {
    ctx,
    /** A device file (under the simulated sysroot). */
    device: (p: string) => path.join(ctx.suite.sysroot, p),
    /** A file beside the installed scripts. */
    scripts: (name: string) => path.join(ctx.suite.root, 'plugins/osrefinement/scripts', name),
    /** Opens a lockdown page from the side menu (it reads its state on entry), loading the console the first time. */
    async open(route: string) {
      const { page } = ctx
      if (!ctx.loaded) {
        await page.goto('about:blank')
        await page.goto(ctx.suite.address)
        ctx.loaded = true
      } else if (page.url().endsWith(`#/${route}`)) {
        await page.locator('[data-test="menu-lockdown-information"]').click()
        await page.waitForURL(/#\/lockdown-information$/, WAIT)
      }
      const entry = page.locator(`[data-test="menu-${route}"][data-support="true"]`)
      await entry.waitFor(WAIT)
      await entry.click()
      await page.waitForURL(new RegExp(`#/${route}$`), WAIT)
      await page.locator('.el-loading-mask').first().waitFor({ state: 'hidden', ...WAIT })
    },
  }
}

/** The copied install tree hard-links the stage: replace a file, never write through. */
function replaceFile(file: string, text: string | Buffer): void {
  mkdirSync(path.dirname(file), { recursive: true })
  writeFileSync(`${file}.new`, text)
  renameSync(`${file}.new`, file)
}

const read = (file: string) => (existsSync(file) ? readFileSync(file, 'utf8') : '')

/** Picks an entry of an Element Plus select. */
async function choose(page: Page, select: string, option: string) {
  await page.locator(`[data-test="${select}"]`).click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: new RegExp(`^${escape(option)}$`) }).click()
}
const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')

/** Confirms the open warning and waits for the result to come and be dismissed. */
async function confirmAndExpect(page: Page, result: string | RegExp) {
  const box = page.locator('.el-message-box:visible')
  await box.filter({ hasText: 'Warning' }).locator('.el-button--primary').click()
  const answer = page.locator('.el-message-box:visible', { hasText: result })
  await answer.waitFor(WAIT)
  await page.keyboard.press('Escape')
  await answer.waitFor({ state: 'hidden', ...WAIT })
}

describe.skipIf(missing.length > 0)('lockdown pages on a PC (ubuntu-x86_64)', () => {
  const { ctx, device, scripts, open } = lockdownSuite('ubuntu-x86_64')
  const gsettings = () => read(device(`var/lib/kestrum-sim/gsettings/${DESKTOP_USER}`))

  it('saves the breakout key and reads it back; the shell launcher key cannot be chosen', async () => {
    replaceFile(scripts('shelllauncher_info.json'), '{"breakoutkey":"F12"}\n')
    await open('lockdown-keyboard')
    const { page } = ctx
    await page.locator('[data-test="breakout-key"]').click()
    const option = (key: string) =>
      page.locator('.el-select-dropdown__item:visible', { hasText: new RegExp(`^${key}$`) })
    await expect.poll(() => option('F12').getAttribute('class'), POLL).toContain('is-disabled')
    await option('F5').click()
    await page.locator('[data-test="breakout-confirm"]').click()
    await confirmAndExpect(page, 'Setup Completed')
    await expect.poll(() => JSON.parse(read(scripts('breakoutkey.json'))).breakoutkey, POLL).toBe('F5')
    // Read back from the device once the page asks again.
    await open('lockdown-keyboard')
    await expect.poll(() => page.locator('[data-test="breakout-key"]').textContent(), WAIT).toContain('F5')
  })

  it('blocks a predefined key and restores it: the desktop binding follows', async () => {
    await open('lockdown-keyboard')
    const { page } = ctx
    const binding = () => /org\.gnome\.desktop\.wm\.keybindings\tclose\t(.*)/.exec(gsettings())?.[1] ?? 'default'
    const saveWith = async (blocked: boolean) => {
      await page.locator('[data-test="predefined-open"]').click()
      const box = page.locator('[data-test="block-close"]')
      await box.waitFor(WAIT)
      expect(await box.textContent()).toContain(blocked ? 'Block' : 'Blocked')
      await box.click()
      expect(await box.textContent()).toContain(blocked ? 'Blocked' : 'Block')
      await page.locator('[data-test="predefined-save"]').click()
      await confirmAndExpect(page, 'Setup Completed')
    }

    await saveWith(true)
    await expect.poll(binding, POLL).toBe('@as []')
    // The page reads the block back.
    await expect.poll(() => page.locator('[data-test="key-close"]').textContent(), WAIT).toContain('(no binding)')

    await saveWith(false)
    await expect.poll(binding, POLL).toBe("['<Alt>F4']")
    // Keys left unticked were sent as "enable" and keep their bindings.
    expect(gsettings()).not.toContain('@as []')
  })

  it('switches automatic logon on and off for a listed user', async () => {
    await open('lockdown-startup')
    const { page } = ctx
    const gdm = () => read(device('etc/gdm3/custom.conf'))
    const sw = page.locator('[data-test="autologon-switch"]')
    await choose(page, 'autologon-user', 'guest')

    await sw.click()
    await confirmAndExpect(page, 'Setup Completed')
    expect(gdm()).toMatch(/^AutomaticLoginEnable=True$/m)
    expect(gdm()).toMatch(/^AutomaticLogin=guest$/m)
    await expect.poll(() => sw.getAttribute('class'), WAIT).toContain('is-checked')

    // Declining sends nothing and leaves the switch as it is.
    await sw.click()
    await page.locator('.el-message-box:visible .el-button:not(.el-button--primary)').click()
    expect(await sw.getAttribute('class')).toContain('is-checked')

    await sw.click()
    await confirmAndExpect(page, 'Setup Completed')
    expect(gdm()).toMatch(/^AutomaticLoginEnable=False$/m)
    await expect.poll(() => sw.getAttribute('class'), WAIT).not.toContain('is-checked')
  })

  it('starts the kiosk shell with an application file; with the write filter on the button is guarded', async () => {
    const app = '/opt/kiosk/panel-app'
    replaceFile(device(app), '#!/bin/sh\nexec sleep 1\n')
    chmodSync(device(app), 0o755)
    const filter = device('etc/overlayroot.local.conf')
    replaceFile(filter, 'overlayroot="tmpfs:swap=1,recurse=0"\n')

    await open('lockdown-startup')
    const { page } = ctx
    const confirm = page.locator('[data-test="shell-confirm"]')
    expect(await confirm.isDisabled()).toBe(true)
    await page.locator('[data-test="app-mode"]').click()
    await page.locator('[data-test="app-file"] input').fill(app)
    await expect.poll(() => confirm.getAttribute('data-guarded'), WAIT).toBe('true')
    await confirm.hover()
    await page.locator('.el-popper:visible', { hasText: 'Please disable disk protection function' }).waitFor(WAIT)
    await confirm.click()
    expect(await page.locator('.el-message-box:visible').count()).toBe(0)

    replaceFile(filter, 'overlayroot=""\n')
    await open('lockdown-startup')
    await page.locator('[data-test="app-mode"]').click()
    await page.locator('[data-test="app-file"] input').fill(app)
    await choose(page, 'shell-action', 'Reboot Computer')
    // Without a breakout key the question tells how to get out of the kiosk.
    await choose(page, 'shell-breakout-key', 'Disable')
    await confirm.click()
    expect(await page.locator('.el-message-box:visible').textContent()).toContain('remote SSH')
    await page.locator('.el-message-box:visible .el-button:not(.el-button--primary)').click()
    await expect.poll(() => page.locator('.el-message-box:visible').count(), POLL).toBe(0)

    await choose(page, 'shell-breakout-key', 'F6')
    await confirm.click()
    const question = await page.locator('.el-message-box:visible').textContent()
    expect(question).toContain('enter kiosk mode')
    expect(question).not.toContain('remote SSH')
    await confirmAndExpect(page, 'Setup Completed')

    const kiosk = read(device('etc/kestrum/kiosk.conf'))
    expect(kiosk).toContain(`app="${app}"`)
    expect(kiosk).toContain('action="2"')
    expect(kiosk).toContain('mode="0"')
    expect(read(device('usr/share/xsessions/kestrum-kiosk.desktop'))).toContain('kiosk_session.sh')
    await expect.poll(() => JSON.parse(read(scripts('shelllauncher_info.json'))).breakoutkey, POLL).toBe('F6')
  })

  it('saves a shutdown countdown; the list starts at the device countdown rounded up', async () => {
    const conf = device(`home/${DESKTOP_USER}/.config/systemd/user.conf.d/90-kestrum-bsdr.conf`)
    replaceFile(conf, '[Manager]\nDefaultTimeoutStopSec=7\n')
    await open('lockdown-embeddedlogon')
    const { page } = ctx
    const list = page.locator('[data-test="countdown"]')
    await expect.poll(() => list.textContent(), WAIT).toMatch(/^\s*10\s*$/)

    await choose(page, 'countdown', '30')
    await page.locator('[data-test="countdown-confirm"]').click()
    await confirmAndExpect(page, 'Setup Completed')
    expect(read(conf)).toMatch(/^DefaultTimeoutStopSec=30$/m)
    await open('lockdown-embeddedlogon')
    await expect.poll(() => list.textContent(), WAIT).toMatch(/^\s*30\s*$/)
  })
  // Last on this device: the write filter is on afterwards and the page covered.
  it('applies the write filter; the page stays covered for the restart', async () => {
    await open('lockdown-unifiedwrite')
    const { page } = ctx
    const halfMb = Math.floor(Number(/MemTotal:\s+(\d+)/.exec(read(device('proc/meminfo')))![1]) / 2048)
    await expect.poll(() => page.locator('[data-test="overlay-size"]').inputValue(), WAIT).toBe(String(halfMb))
    expect(await page.locator('[data-test="overlay-limits"]').textContent()).toContain(halfMb.toLocaleString('en-US'))
    expect(await page.locator('[data-test="volume-sda"]').textContent()).toBe('Unprotect')

    await page.locator('[data-test="writefilter-switch"]').click()
    await page.locator('[data-test="writefilter-apply"]').click()
    await expect(page.locator('.el-message-box:visible').textContent()).resolves.toContain('automatically restart')
    const cover = page.locator('[data-test="restart-cover"]')
    await confirmAndExpect(page, 'Setup Completed')
    await expect.poll(() => read(device('etc/overlayroot.local.conf')), POLL).toMatch(/^overlayroot="tmpfs/m)
    expect(read(scripts('overlayroot_memSize.cfg')).trim()).toBe(String(halfMb))
    expect(read(device('var/lib/kestrum-sim/actions.log'))).toMatch(/shutdown -r/)
    // The change takes effect by the restart: the cover stays after the answer.
    expect(await cover.isVisible()).toBe(true)
    expect(await cover.textContent()).toContain('Changing configuration, please wait ...')
  })

})

describe.skipIf(missing.length > 0)('lockdown pages on an Arm board without a GPU (nxp-aarch64)', () => {
  const { ctx, device, open } = lockdownSuite('nxp-aarch64')

  it('sets a boot logo picture, shows it, and refuses a file that is no picture', async () => {
    replaceFile(device(`home/${DESKTOP_USER}/logo.png`), PNG)
    replaceFile(device(`home/${DESKTOP_USER}/notes.png`), 'not a picture\n')
    await open('lockdown-startup')
    const { page } = ctx
    const picture = page.locator('[data-test="bootlogo-picture"] input')
    await page.locator('[data-test="no-logo"]').waitFor(WAIT)
    await page.locator('[data-test="bootlogo-switch"]').click()
    expect(await page.locator('[data-test="bootlogo-confirm"]').isDisabled()).toBe(true)

    await picture.fill(`/home/${DESKTOP_USER}/notes.png`)
    await page.locator('[data-test="bootlogo-confirm"]').click()
    await page.locator('.el-message-box:visible').filter({ hasText: 'Warning' }).locator('.el-button--primary').click()
    await page.locator('.el-message-box:visible', { hasText: 'Invalid Image' }).waitFor(WAIT)
    await page.locator('.el-message-box:visible .el-button--primary').click()

    await picture.fill(`/home/${DESKTOP_USER}/logo.png`)
    await page.locator('[data-test="bootlogo-confirm"]').click()
    await confirmAndExpect(page, 'Setup Completed')
    expect(readFileSync(device('usr/share/plymouth/themes/kestrum-logo/logo.png')).equals(PNG)).toBe(true)
    const logo = page.locator('[data-test="current-logo"]')
    await logo.waitFor(WAIT)
    expect(await logo.getAttribute('src')).toBe(`data:image/png;base64,${PNG.toString('base64')}`)
  })
})
