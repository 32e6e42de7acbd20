/**
 * The OS refinement pages in headless Chromium against the real staged hub,
 * agent and genplug on each simulated device: each offered page shows the
 * device's state, and one change per kind of control reaches the device.
 * One suite and one browser per profile; a simulated minute lasts seconds.
 */
import { readFileSync, readdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { missingSuitePrograms, STAGE } from './support/paths'
import { watchPage, type PageWatch } from './support/pageErrors'
import { pluginsListed, startSuite, type Profile, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`osrefinement pages: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); skipped`)

const WAIT = { timeout: 120_000 }
// A full state listing runs some twenty scripts on the device; a test waits for a few.
const LONG = 300_000
// The benchmark's minute and a package's set-up, on the simulator's clock.
const SIM_ENV = { KESTRUM_SIM_MINUTE_S: '3', KESTRUM_SIM_PACKAGE_S: '1' }

interface Post {
  path: string
  body: unknown
}

/**
 * One started suite and browser for the tests of a profile. `prepare` sets up
 * the simulated device before the agent starts.
 */
function useDevice(profile: Profile, prepare?: (sysroot: string) => void) {
  const device = {} as { suite: Suite; browser: Browser; page: Page; watch: PageWatch; posts: Post[] }
  beforeAll(async () => {
    device.suite = await startSuite({ profile, env: SIM_ENV, programs: ['genplug'] })
    prepare?.(device.suite.sysroot)
    device.suite.start('agent')
    await pluginsListed(device.suite, ['osrefinement'])
    device.browser = await openBrowser()
    device.page = device.browser.page
    device.watch = watchPage(device.page)
    // The empty page that takes the stored settings before the console loads.
    device.watch.expectFailure(/\/none$/)
    device.posts = []
    device.page.on('request', (r) => {
      if (r.method() === 'POST') device.posts.push({ path: new URL(r.url()).pathname, body: r.postDataJSON() })
    })
  }, LONG)
  afterEach(() => device.watch.assertClean())
  afterAll(async () => {
    device.watch?.dispose()
    await device.browser?.close()
    await device.suite?.stop()
  })
  return device
}

/** The answer to the page's state query for `item`. */
const stateAnswer = (page: Page, item: string) =>
  page.waitForResponse((r) => r.url().endsWith(`/api/v1/osrefinement/state?item=${item}`) && r.request().method() === 'GET', WAIT)

/** Opens the console on the OS refinement plugin at `route`, the agreement accepted, once its state is read. */
async function openConsole(page: Page, suite: Suite, route: string, item: string) {
  await page.goto(`http://127.0.0.1:${suite.httpPort}/none`)
  await page.evaluate((r) => {
    localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
    localStorage.setItem('kestrum.startupRoute', JSON.stringify({ route: r, owner: 'test', updatedAt: 1 }))
  }, route)
  const state = stateAnswer(page, item)
  await page.goto(suite.address)
  await page.waitForURL(new RegExp(`#/${route}$`), WAIT)
  await state
}

/** Goes to a page through the side menu, once its state is read (when it reads one). */
async function goTo(page: Page, route: string, item?: string) {
  const state = item && stateAnswer(page, item)
  await page.locator(`[data-test="menu-${route}"][data-support="true"]`).click()
  await page.waitForURL(new RegExp(`#/${route}$`), WAIT)
  await state
}

const box = (page: Page, text: string) => page.locator('.el-message-box', { hasText: text })

/** Answers the dialog that shows `text` with its button. */
async function answer(page: Page, text: string, button: 'Confirm' | 'Cancel') {
  const dialog = box(page, text)
  await dialog.waitFor(WAIT)
  await dialog.getByRole('button', { name: button, exact: true }).click()
  await dialog.waitFor({ state: 'hidden', ...WAIT })
}

const isOn = async (page: Page, test: string) =>
  ((await page.locator(`[data-test="${test}"]`).getAttribute('class')) ?? '').includes('is-checked')

/** The POSTs the page sent to an OS-refinement action. */
function postsTo(posts: Post[], name: string) {
  return posts.filter((p) => p.path === `/api/v1/osrefinement/${name}`)
}

describe.skipIf(missing.length > 0)('OS refinement pages on Ubuntu x86_64', () => {
  const governors = (sysroot: string) =>
    readdirSync(path.join(sysroot, 'sys/devices/system/cpu'))
      .filter((cpu) => /^cpu\d+$/.test(cpu))
      .map((cpu) => path.join(sysroot, 'sys/devices/system/cpu', cpu, 'cpufreq/scaling_governor'))
  // A fresh device: no benchmark folder yet, so the first benchmark also
  // checks that the library then writes and uses its default parameters.
  const d = useDevice('ubuntu-x86_64', (sysroot) => {
    // The processors run at full speed, so applying the energy savings shows.
    for (const g of governors(sysroot)) writeFileSync(g, 'performance\n')
  })
  const banners = () =>
    d.suite.simulate('sudo', '-u', 'kestrel', 'gsettings', 'get', 'org.gnome.desktop.notifications', 'show-banners').trim()

  it('general settings: notifications stop only when confirmed, and the device follows', async () => {
    const { page, suite, posts } = d
    await openConsole(page, suite, 'osrefinement-setting', 'all')
    for (const panel of ['panel-system', 'panel-notification', 'panel-optimization', 'panel-devices'])
      await page.locator(`[data-test="${panel}"]`).waitFor(WAIT)
    // Notifications are on on the device: the switch that stops them is off.
    expect(banners()).toBe('true')
    expect(await isOn(page, 'switch-notification')).toBe(false)

    await page.locator('[data-test="switch-notification"]').click()
    await answer(page, 'Please confirm whether to enable or disable settings.', 'Cancel')
    expect(await isOn(page, 'switch-notification')).toBe(false)
    expect(postsTo(posts, 'notification')).toEqual([])

    await page.locator('[data-test="switch-notification"]').click()
    await answer(page, 'Please confirm whether to enable or disable settings.', 'Confirm')
    await box(page, 'Setup Completed: Stop System Notifications: on').waitFor(WAIT)
    expect(postsTo(posts, 'notification').map((p) => p.body)).toEqual([{ state: false }])
    expect(banners()).toBe('false')
    await expect.poll(() => isOn(page, 'switch-notification'), WAIT).toBe(true)
  }, LONG)

  it('general settings: automatic updates follow their progress to the end', async () => {
    const { page, suite } = d
    const config = path.join(suite.sysroot, 'etc/apt/apt.conf.d/20auto-upgrades')
    const before = await isOn(page, 'switch-softwareupdate')
    await page.locator('[data-test="switch-softwareupdate"]').click()
    await answer(page, 'This operation may take some time to complete.', 'Confirm')
    await page.locator('[data-test="progress-overlay"]', { hasText: 'Automatic Ubuntu Update' }).waitFor(WAIT)
    await box(page, 'Setup Completed').waitFor(WAIT)
    await page.locator('[data-test="progress-overlay"]').waitFor({ state: 'hidden', ...WAIT })
    expect(readFileSync(config, 'utf8')).toContain(`APT::Periodic::Unattended-Upgrade "${before ? 0 : 1}";`)
    await expect.poll(() => isOn(page, 'switch-softwareupdate'), WAIT).toBe(!before)
  }, LONG)

  it('energy: Apply All, once confirmed, switches the device to its saving settings', async () => {
    const { page, suite, posts } = d
    const governor = () => [...new Set(governors(suite.sysroot).map((g) => readFileSync(g, 'utf8').trim()))]
    await goTo(page, 'osrefinement-energy', 'powersaving')
    await page.locator('[data-test="panel-bios"]').waitFor(WAIT)
    expect(governor()).toEqual(['performance'])
    await page.locator('[data-test="energy-all"]', { hasText: 'Apply All' }).click()
    await answer(page, 'The system GUI will restart', 'Confirm')
    await box(page, 'All energy-saving recommendations have been applied').waitFor(WAIT)
    expect(postsTo(posts, 'powersaving').map((p) => p.body)).toEqual([{ state: true }])
    expect(governor()).toEqual(['powersave'])
  }, LONG)

  it('real time: installs the kernel with progress, and each kernel benchmark draws its series', async () => {
    const { page, suite, posts } = d
    const chart = page.locator('[data-test="benchmark-chart"]')
    await goTo(page, 'osrefinement-softrealtime', 'realtime')
    await page.locator('[data-test="chart-empty"]').waitFor(WAIT)
    expect(await isOn(page, 'switch-realtime')).toBe(false)

    await page.locator('[data-test="switch-realtime"]').click()
    await answer(page, 'Would you like to enable real-time monitoring?', 'Confirm')
    await page.locator('[data-test="progress-overlay"]', { hasText: 'Reboot to enable/disable realtime' }).waitFor(WAIT)
    await answer(page, 'Setup Completed: reboot to take new setting effective', 'Confirm')
    expect(readFileSync(path.join(suite.sysroot, 'var/lib/dpkg/status'), 'utf8')).toContain('Package: linux-image-5.15.0-1032-realtime')
    // Installed, not yet running: the switch stays off, and the page and every page's banner say a restart is due.
    expect(await isOn(page, 'switch-realtime')).toBe(false)
    expect(await page.locator('[data-test="realtime-reboot"]').textContent()).toContain('reboot to take new setting effective')
    const needed = page.locator('[data-test="restart-needed"]')
    await expect.poll(() => needed.textContent(), WAIT).toBe('Restart needed for: real-time kernel')

    const benchmark = async () => {
      await page.locator('[data-test="benchmark-run"]').click()
      await answer(page, 'Would you like to Benchmark Test ?', 'Confirm')
      await page.locator('[data-test="progress-overlay"]', { hasText: 'Benchmark Testing' }).waitFor(WAIT)
      await answer(page, 'Setup Completed', 'Confirm')
    }
    await benchmark()
    await expect.poll(() => chart.getAttribute('data-series-points'), WAIT).toMatch(/^[1-9]\d*,0$/)
    expect(postsTo(posts, 'rt_benchmark').map((p) => p.body)).toEqual([{ method: 'cyclictest', duration_min: 1 }])

    // The device restarts into the real-time kernel it installed.
    writeFileSync(path.join(suite.sysroot, 'var/lib/kestrum-sim/kernel-release'), '5.15.0-1032-realtime\n')
    await goTo(page, 'osrefinement-information')
    await goTo(page, 'osrefinement-softrealtime', 'realtime')
    await expect.poll(() => isOn(page, 'switch-realtime'), WAIT).toBe(true)
    await needed.waitFor({ state: 'detached', ...WAIT })
    await benchmark()
    await expect.poll(() => chart.getAttribute('data-series-points'), WAIT).toMatch(/^[1-9]\d*,[1-9]\d*$/)
    const table = page.locator('[data-test="result-table"]')
    await expect.poll(() => table.locator('tbody tr').count(), WAIT).toBeGreaterThan(3)
    expect(await table.locator('tbody tr', { hasText: 'Maximum latency' }).locator('td').allTextContents()).toHaveLength(3)
  }, LONG)
})

describe.skipIf(missing.length > 0)('OS refinement pages on a Jetson', () => {
  const d = useDevice('jetson-aarch64')
  const powerMode = () => d.suite.simulate('nvpmodel', '-q').split('\n')[0]

  it('general settings show the power state; a chosen power mode is saved to the device', async () => {
    const { page, suite, posts } = d
    await openConsole(page, suite, 'osrefinement-setting', 'all')
    await page.locator('[data-test="panel-packages"]').waitFor(WAIT)
    expect(powerMode()).toBe('NV Power Mode: 15W')
    const select = page.locator('[data-test="power-mode"]')
    expect(await select.textContent()).toContain('15W')
    expect(await page.locator('[data-test^="core-"]').count()).toBe(6)
    expect(await page.locator('[data-test="row-hibernate"]').count()).toBe(0)

    await select.click()
    await page.locator('.el-select-dropdown__item', { hasText: '25W' }).click()
    await answer(page, 'Save?', 'Confirm')
    await box(page, 'Setup Completed').waitFor(WAIT)
    expect(postsTo(posts, 'powermanager').map((p) => p.body)).toEqual([{ powermode: '3' }])
    expect(powerMode()).toBe('NV Power Mode: 25W')
  }, LONG)
})

describe.skipIf(missing.length > 0)('OS refinement pages on an NXP board', () => {
  const d = useDevice('nxp-aarch64')

  it('energy shows the board\'s three items as the device has them', async () => {
    const { page, suite } = d
    await openConsole(page, suite, 'osrefinement-energy', 'all')
    const items = page.locator('[data-test^="energy-item-"]')
    await expect.poll(() => items.count(), WAIT).toBe(3)
    const sleeping = d.suite.simulate('sh', '-c', 'systemctl is-enabled suspend.target || true').trim() !== 'masked'
    await expect
      .poll(() => page.locator('[data-test="energy-item-energysleep"]').textContent(), WAIT)
      .toContain(sleeping ? 'Applied' : 'Not Applied')
    expect(await page.locator('[data-test="energy-summary"]').count()).toBe(0)
  }, LONG)

  it('general settings save a display setup and the serial port modes to the device', async () => {
    const { page, posts, suite } = d
    await goTo(page, 'osrefinement-setting', 'all')
    const display = page.locator('[data-test="display-select"]')
    expect(await display.textContent()).toContain('HDMI')
    await display.click()
    await page.locator('.el-select-dropdown__item', { hasText: 'LVDS-dual' }).click()
    await page.locator('[data-test="display-confirm"]').click()
    await answer(page, 'Save?', 'Confirm')
    await box(page, 'Setup Completed').waitFor(WAIT)
    expect(postsTo(posts, 'displaymanager').map((p) => p.body)).toEqual([{ state: true, display: 'LVDS-dual' }])
    expect(suite.simulate('fw_printenv', '-n', 'fdtfile').trim()).toBe('imx8mp-evk-it6263-lvds-dual-channel.dtb')

    await expect.poll(() => page.locator('[data-test="uart-ttymxc1"]').textContent(), WAIT).toContain('RS232')
    await page.locator('[data-test="uart-ttymxc1"]').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: 'RS485' }).click()
    await page.locator('[data-test="uart-confirm"]').click()
    await answer(page, 'Please restart the device after confirming your settings', 'Confirm')
    await box(page, 'Setup Completed').waitFor(WAIT)
    expect(postsTo(posts, 'uart').map((p) => p.body)).toEqual([{ ttymxc1: { state: 'RS485' }, ttymxc2: { state: 'RS485' } }])
    expect(readFileSync(path.join(suite.sysroot, 'etc/kestrum/uart.conf'), 'utf8')).toMatch(/^ttymxc1=RS485$/m)
  }, LONG)
})
