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
const WAIT = { timeout: 180_000 }
const POLL = { timeout: 30_000, interval: 200 }
/** Room for a test's few state queries on a machine busy with other work. */
const SLOW = { timeout: 300_000 }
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
    // The agent announces its plugins one by one: load the console once the
    // hub knows the lockdown plugin, so the shell selects it.
    const listed = async () => {
      const r = await fetch(`http://127.0.0.1:${ctx.suite.httpPort}/api/v1/plugins/list`, {
        headers: { 'X-Kestrum-Token': ctx.suite.token },
      }).catch(() => undefined)
      return r?.ok ? (((await r.json()) as { plugins?: string[] }).plugins ?? []) : []
    }
    for (const end = Date.now() + WAIT.timeout; !(await listed()).includes('lockdown'); ) {
      if (Date.now() > end) throw new Error('the hub never listed the lockdown plugin')
      await new Promise((r) => setTimeout(r, 200))
    }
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
    /**
     * Opens a lockdown page from the side menu, loading the console the first
     * time. A page already shown stays as it is unless `reenter` asks for a new
     * entry (and so a new state query, after the test changed the device).
     */
    async open(route: string, reenter = false) {
      const { page } = ctx
      if (!ctx.loaded) {
        await page.goto('about:blank')
        await page.goto(ctx.suite.address)
        ctx.loaded = true
      } else if (page.url().endsWith(`#/${route}`)) {
        if (!reenter) return
        await page.locator('[data-test="menu-lockdown-information"]').click()
        await page.waitForURL(/#\/lockdown-information$/, WAIT)
      }
      const entry = page.locator(`[data-test="menu-${route}"][data-support="true"]`)
      await entry.waitFor(WAIT)
      // The page reads its state on entry: tests go on once it is there.
      const entered = page.waitForResponse((r) => r.url().includes('/api/v1/lockdown/state?item='), WAIT)
      await entry.click()
      await page.waitForURL(new RegExp(`#/${route}$`), WAIT)
      await entered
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

/** The page's next state answer for `item` that contains `text`. */
function stateAnswer(page: Page, item: string, text: string) {
  return page.waitForResponse(
    async (r) => r.url().includes(`/state?item=${item}`) && (await r.text()).includes(text),
    WAIT,
  )
}

/** Confirms the open warning and waits for the result to come and be dismissed. */
async function confirmAndExpect(page: Page, result: string | RegExp) {
  const box = page.locator('.el-message-box:visible')
  await box.filter({ hasText: 'Warning' }).locator('.el-button--primary').click()
  const answer = page.locator('.el-message-box:visible', { hasText: result })
  await answer.waitFor(WAIT)
  await page.keyboard.press('Escape')
  await answer.waitFor({ state: 'hidden', ...WAIT })
}

describe.skipIf(missing.length > 0)('lockdown pages on a PC (ubuntu-x86_64)', SLOW, () => {
  const { ctx, device, scripts, open } = lockdownSuite('ubuntu-x86_64')
  /** The desktop user's binding of a key, as gsettings on the device shows it. */
  const binding = (key: string, group: string) =>
    ctx.suite.simulate('sudo', '-u', DESKTOP_USER, 'gsettings', 'get', group, key).trim()

  it('saves the breakout key and reads it back; the shell launcher key cannot be chosen', async () => {
    replaceFile(device('etc/kestrum/shelllauncher_info.json'), '{"breakoutkey":"F12"}\n')
    await open('lockdown-keyboard')
    const { page } = ctx
    await page.locator('[data-test="breakout-key"]').click()
    const option = (key: string) =>
      page.locator('.el-select-dropdown__item:visible', { hasText: new RegExp(`^${key}$`) })
    await expect.poll(() => option('F12').getAttribute('class'), POLL).toContain('is-disabled')
    await option('F5').click()
    // The page asks for the state again after the change: it reads the key back.
    const readBack = stateAnswer(page, 'keyboardfilter', '"breakoutkey":"F5"')
    await page.locator('[data-test="breakout-confirm"]').click()
    await confirmAndExpect(page, 'Setup Completed')
    // The plugin records the key in the background.
    await expect.poll(() => JSON.parse(read(device('etc/kestrum/breakoutkey.json'))).breakoutkey, POLL).toBe('F5')
    await readBack
    expect(await page.locator('[data-test="breakout-key"]').textContent()).toContain('F5')
  })

  it('blocks a predefined key and restores it: the desktop binding follows', async () => {
    // Two keys of the shipped list: every save sets each listed key through its
    // own script, which on a busy machine could outlast the hub's request time.
    const list = JSON.parse(read(scripts('predefinedkey_list.json'))) as Record<string, unknown>
    replaceFile(device('var/lib/kestrum/predefinedkey_list.json'), JSON.stringify({ close: list.close, minimize: list.minimize }))
    await open('lockdown-keyboard', true)
    const { page } = ctx
    const close = () => binding('close', 'org.gnome.desktop.wm.keybindings')
    const closeKey = (keycode: string) => `"close":{"desc":"Alt+F4: close the window","keycode":"${keycode}"}`
    const label = async () => (await page.locator('[data-test="block-close"]').textContent())?.trim()
    /** Ticks or clears Alt+F4 in the key dialog and saves; resolves once the page read the key back. */
    const saveWith = async (blocked: boolean) => {
      await page.locator('[data-test="predefined-open"]').click()
      await page.locator('[data-test="block-close"]').waitFor(WAIT)
      expect(await label()).toBe(blocked ? 'Block' : 'Blocked')
      await page.locator('[data-test="block-close"]').click()
      expect(await label()).toBe(blocked ? 'Blocked' : 'Block')
      const readBack = stateAnswer(page, 'keyboardfilter', closeKey(blocked ? 'disable' : 'Alt+F4'))
      await page.locator('[data-test="predefined-save"]').click()
      await confirmAndExpect(page, 'Setup Completed')
      await readBack
    }

    await saveWith(true)
    expect(close()).toBe('@as []')
    // Saving closed the dialog; opened again it shows the key blocked.
    await page.locator('[data-test="predefined-open"]').click()
    expect(await page.locator('[data-test="key-close"]').textContent()).toContain('(no binding)')
    expect(await label()).toBe('Blocked')
    await page.keyboard.press('Escape')
    await page.locator('[data-test="predefined-dialog"]').waitFor({ state: 'hidden' })

    await saveWith(false)
    expect(close()).toBe("['<Alt>F4']")
    // Keys left unticked were sent as "enable" and keep their bindings.
    const keys = JSON.parse(read(device('var/lib/kestrum/predefinedkey_list.json'))) as Record<string, { group: string }>
    for (const [key, { group }] of Object.entries(keys)) expect(binding(key, group), key).not.toBe('@as []')
  })

  it('switches automatic logon on and off for a listed user', async () => {
    await open('lockdown-startup')
    const { page } = ctx
    const gdm = () => read(device('etc/gdm3/custom.conf'))
    const sw = page.locator('[data-test="autologon-switch"]')
    await choose(page, 'autologon-user', 'guest')

    await sw.click()
    await confirmAndExpect(page, 'Setup Completed')
    expect(gdm()).toMatch(/^AutomaticLoginEnable=true$/m)
    expect(gdm()).toMatch(/^AutomaticLogin=guest$/m)
    await expect.poll(() => sw.getAttribute('class'), WAIT).toContain('is-checked')

    // Declining sends nothing and leaves the switch as it is.
    await sw.click()
    await page.locator('.el-message-box:visible .el-button:not(.el-button--primary)').click()
    expect(await sw.getAttribute('class')).toContain('is-checked')

    await sw.click()
    await confirmAndExpect(page, 'Setup Completed')
    expect(gdm()).toMatch(/^AutomaticLoginEnable=false$/m)
    await expect.poll(() => sw.getAttribute('class'), WAIT).not.toContain('is-checked')
  })

  it('starts the kiosk shell with an application file; with the write filter on the button is guarded', async () => {
    const app = '/opt/kiosk/panel-app'
    replaceFile(device(app), '#!/bin/sh\nexec sleep 1\n')
    chmodSync(device(app), 0o755)
    await open('lockdown-startup')
    const { page } = ctx
    const confirm = page.locator('[data-test="shell-confirm"]')
    const fileMode = async () => {
      await page.locator('[data-test="app-mode"]').click()
      await page.locator('[data-test="app-file"] input').fill(app)
    }
    expect(await confirm.isDisabled()).toBe(true)
    await fileMode()
    await choose(page, 'shell-action', 'Reboot Computer')
    // Without a breakout key the question tells how to get out of the kiosk.
    await choose(page, 'shell-breakout-key', 'Disable')
    await confirm.click()
    expect(await page.locator('.el-message-box:visible').textContent()).toContain('remote SSH')
    await page.locator('.el-message-box:visible .el-button:not(.el-button--primary)').click()
    await expect.poll(() => page.locator('.el-message-box:visible').count(), POLL).toBe(0)

    // A path the device refuses (no such file) fails, and changes nothing.
    await page.locator('[data-test="app-file"] input').fill('/opt/kiosk/no-such-app')
    await choose(page, 'shell-breakout-key', 'F6')
    await confirm.click()
    await page.locator('.el-message-box:visible', { hasText: 'Warning' }).locator('.el-button--primary').click()
    // The error stays until it is acknowledged.
    const failed = page.locator('.el-message-box:visible', { hasText: 'Setup failed' })
    await failed.locator('.el-button--primary').click()
    await failed.waitFor({ state: 'hidden', ...WAIT })
    expect(existsSync(device('etc/kestrum/kiosk.conf'))).toBe(false)
    expect(read(device('etc/kestrum/shelllauncher_info.json'))).not.toContain('F6')

    await page.locator('[data-test="app-file"] input').fill(app)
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
    await expect.poll(() => JSON.parse(read(device('etc/kestrum/shelllauncher_info.json'))).breakoutkey, POLL).toBe('F6')

    // The write filter on: the kiosk setting would not survive the restart.
    const filter = device('etc/overlayroot.local.conf')
    replaceFile(filter, 'overlayroot="tmpfs:swap=1,recurse=0"\n')
    try {
      await open('lockdown-startup', true)
      await fileMode()
      expect(await confirm.getAttribute('data-guarded')).toBe('true')
      await confirm.hover()
      await page.locator('.el-popper:visible', { hasText: 'Please disable disk protection function' }).waitFor(WAIT)
      await confirm.click()
      expect(await page.locator('.el-message-box:visible').count()).toBe(0)
    } finally {
      replaceFile(filter, 'overlayroot=""\n')
    }
  })

  it('saves a shutdown countdown; the list starts at the device countdown rounded up', async () => {
    const conf = device(`home/${DESKTOP_USER}/.config/systemd/user.conf.d/90-kestrum-bsdr.conf`)
    replaceFile(conf, '[Manager]\nDefaultTimeoutStopSec=7\n')
    await open('lockdown-embeddedlogon')
    const { page } = ctx
    const list = page.locator('[data-test="countdown"]')
    await expect.poll(() => list.textContent(), WAIT).toMatch(/^\s*10\s*$/)

    await choose(page, 'countdown', '30')
    const readBack = stateAnswer(page, 'bootoption', '"countdown":30')
    await page.locator('[data-test="countdown-confirm"]').click()
    await confirmAndExpect(page, 'Setup Completed')
    expect(read(conf)).toMatch(/^DefaultTimeoutStopSec=30$/m)
    await readBack
    expect(await list.textContent()).toMatch(/^\s*30\s*$/)
  })

  // Last on this device: the write filter is on afterwards and a restart scheduled.
  it('applies the write filter; the cover ends with the answer and the banner says when the device restarts', async () => {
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
    // The change goes on after its answer (a long one): each file is waited for.
    await expect.poll(() => read(device('etc/overlayroot.local.conf')), POLL).toMatch(/^overlayroot="tmpfs/m)
    await expect.poll(() => read(device('etc/kestrum/overlayroot_memSize.cfg')).trim(), POLL).toBe(String(halfMb))
    await expect.poll(() => read(device('var/lib/kestrum-sim/actions.log')), POLL).toMatch(/shutdown -r/)
    // The change takes effect by the restart a minute out: the banner says so on every page.
    await cover.waitFor({ state: 'hidden', ...WAIT })
    const banner = page.locator('[data-test="restart-scheduled"]')
    await expect.poll(() => banner.textContent(), WAIT).toMatch(/^Restart scheduled at \d\d:\d\d (AM|PM) for: (kiosk shell, )?write filter$/)
    await page.locator('[data-test="menu-lockdown-information"]').click()
    await page.waitForURL(/#\/lockdown-information$/, WAIT)
    expect(await banner.textContent()).toMatch(/for: (kiosk shell, )?write filter$/)
  })

})

describe.skipIf(missing.length > 0)('lockdown pages on an Arm board without a GPU (nxp-aarch64)', SLOW, () => {
  const { ctx, device, open } = lockdownSuite('nxp-aarch64')

  it('says why a board without a boot splash takes no logo; with one, sets the picture and refuses a file that is no picture', async () => {
    replaceFile(device(`home/${DESKTOP_USER}/logo.png`), PNG)
    replaceFile(device(`home/${DESKTOP_USER}/notes.png`), 'not a picture\n')
    const stored = device('usr/share/plymouth/themes/kestrum-logo/logo.png')
    await open('lockdown-startup')
    const { page } = ctx
    const picture = page.locator('[data-test="bootlogo-picture"] input')
    const confirmLogo = async (file: string) => {
      await picture.fill(file)
      await page.locator('[data-test="bootlogo-confirm"]').click()
    }
    const errorSays = async (text: string) => {
      await page.locator('.el-message-box:visible').filter({ hasText: 'Warning' }).locator('.el-button--primary').click()
      const box = page.locator('.el-message-box:visible', { hasText: 'Error' })
      await box.waitFor(WAIT)
      expect(await box.textContent()).toContain(text)
      await box.locator('.el-button--primary').click()
    }
    await page.locator('[data-test="no-logo"]').waitFor(WAIT)
    await page.locator('[data-test="bootlogo-switch"]').click()
    expect(await page.locator('[data-test="bootlogo-confirm"]').isDisabled()).toBe(true)

    // The stock image boots with U-Boot's splash: the plugin says so, nothing is stored.
    await confirmLogo(`/home/${DESKTOP_USER}/logo.png`)
    await errorSays('no boot splash (plymouth) on this device')
    expect(existsSync(stored)).toBe(false)

    // An image with plymouth.
    replaceFile(device('usr/share/plymouth/themes/details/details.plymouth'), '[Plymouth Theme]\nName=Details\nModuleName=details\n')
    replaceFile(device('var/lib/kestrum-sim/plymouth-theme'), 'details\n')
    const absent = device('var/lib/kestrum-sim/absent-commands')
    replaceFile(absent, read(absent).replace(/^plymouth(-set-default-theme)?\n/gm, ''))

    await confirmLogo(`/home/${DESKTOP_USER}/notes.png`)
    await errorSays('Invalid Image')
    expect(existsSync(stored)).toBe(false)

    await confirmLogo(`/home/${DESKTOP_USER}/logo.png`)
    const reread = stateAnswer(page, 'bootoption', PNG.toString('base64'))
    await confirmAndExpect(page, 'Setup Completed')
    expect(readFileSync(stored).equals(PNG)).toBe(true)
    expect(read(device('var/lib/kestrum-sim/plymouth-theme')).trim()).toBe('kestrum-logo')
    await reread
    expect(await page.locator('[data-test="current-logo"]').getAttribute('src')).toBe(
      `data:image/png;base64,${PNG.toString('base64')}`,
    )
  })
})
