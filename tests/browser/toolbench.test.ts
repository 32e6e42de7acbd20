/**
 * The Toolbench pages in headless Chromium against the real staged hub, agent
 * and genplug on the simulated Jetson, with real stress-ng and the real log
 * runner behind the tool gateways. One suite and one page for the whole file;
 * the tests run in order and each waits for the jobs it starts to end.
 */
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, type Browser } from './support/chromium'
import { watchPage, type PageWatch } from './support/pageErrors'
import { missingSuitePrograms, STAGE } from './support/paths'
import { startSuite, type Suite } from './support/suite'

const missing = missingSuitePrograms()
if (missing.length)
  console.warn(`toolbench pages: the staged suite is incomplete under ${STAGE} (missing ${missing.join(', ')}); skipped`)

const WAIT = { timeout: 60_000 }
// A run through the sanitizer-built agent on a loaded two-core machine.
const RUN = { timeout: 90_000 }

/** A plan short enough for a test: one second of CPU stress, one pass over 16 MB. */
const SHORT_PLAN = {
  id: 'browser-short',
  name: 'Browser short plan',
  mode: 'sequential',
  on_fail: 'stop',
  steps: [
    { id: 'cpu', name: 'CPU one second', category: 'stress', tool: 'cpu_stress', params: { cpu_count: 1, duration: 1 } },
    { id: 'memory', name: 'Memory 16 MB', category: 'stress', tool: 'memory_stress', params: { size: '16M', loops: 1 } },
  ],
}

/** The Toolbench's state folder in the suite's install tree. */
const toolbenchVar = (suite: Suite) => path.join(suite.root, 'var/toolbench')
/** Where the simulated log stick is mounted. */
const stick = (suite: Suite) => path.join(suite.sysroot, 'media/kestrel/KESTRUM')

/** Ends every job the tools recorded, by its process group (jobs are detached from the suite). */
function endJobs(suite: Suite) {
  const states = path.join(toolbenchVar(suite), 'state')
  if (!existsSync(states)) return
  for (const f of readdirSync(states).filter((n) => n.endsWith('.json'))) {
    let pid = 0
    try {
      pid = Number(JSON.parse(readFileSync(path.join(states, f), 'utf8')).job_pid) || 0
    } catch {
      continue
    }
    if (pid <= 0) continue
    for (const target of [-pid, pid]) {
      try {
        process.kill(target, 'SIGKILL')
      } catch {
        // Already ended.
      }
    }
  }
}

/** The archived run logs under the log root (what clearing history deletes). */
function historyFiles(suite: Suite): string[] {
  const logs = path.join(toolbenchVar(suite), 'logs')
  if (!existsSync(logs)) return []
  return readdirSync(logs, { withFileTypes: true })
    .filter((d) => d.isDirectory() && !d.name.startsWith('.'))
    .flatMap((d) => {
      const dir = path.join(logs, d.name, 'history')
      return existsSync(dir) ? readdirSync(dir).filter((n) => /^\d+-.*\.(log|tar)(\.zst|\.gz)?$/.test(n)) : []
    })
}

async function openPage(page: Page, name: 'home' | 'generic' | 'sequence' | 'logs') {
  await page.locator(`[data-test="menu-toolbench-${name}"]`).click()
  await page.waitForURL(new RegExp(`#/toolbench-${name}$`), WAIT)
}

async function choose(page: Page, select: string, option: string) {
  // A list is locked until its entries are read.
  await page.locator(`[data-test="${select}"] .el-select__wrapper:not(.is-disabled)`).waitFor(WAIT)
  await page.locator(`[data-test="${select}"]`).click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).click()
}

describe.skipIf(missing.length > 0)('Toolbench pages', () => {
  let suite: Suite
  let browser: Browser
  let page: Page
  let watch: PageWatch

  beforeAll(async () => {
    suite = await startSuite({ profile: 'jetson-aarch64' })
    mkdirSync(path.join(toolbenchVar(suite), 'plans'), { recursive: true })
    writeFileSync(path.join(toolbenchVar(suite), 'plans/browser-short.json'), JSON.stringify(SHORT_PLAN))
    browser = await openBrowser()
    page = browser.page
    await page.goto(`http://127.0.0.1:${suite.httpPort}/nothing`)
    await page.evaluate(() => {
      localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
      localStorage.setItem('kestrum.startupRoute', '{"route":"toolbench-home","owner":"test","updatedAt":1}')
    })
    await page.goto(suite.address)
    await page.locator('[data-test="selected-plugin"]', { hasText: 'Toolbench' }).waitFor(WAIT)
    await page.waitForURL(/#\/toolbench-home$/, WAIT)
  })
  afterAll(async () => {
    await browser?.close()
    if (suite) {
      endJobs(suite)
      await suite.stop()
    }
  })
  beforeEach(() => {
    watch = watchPage(page)
  })
  afterEach(() => {
    watch.dispose()
    watch.assertClean()
  })

  it('opens the monitor sections on the simulated board values', async () => {
    const monitor = page.locator('[data-test="monitor"]')
    const section = (part: string) => monitor.locator(`[data-test="monitor-${part}"]`)
    // Closed at first, with their heads already filled.
    await expect.poll(() => section('temperature').locator('[data-test="monitor-summary"]').textContent(), WAIT).toBe('47.5 °C')
    expect(await monitor.locator('[data-test="monitor-body"]').count()).toBe(0)
    for (const part of ['cpu', 'memory', 'gpu', 'temperature']) await section(part).locator('[data-test="monitor-head"]').click()

    const cpuRows = section('cpu').locator('tbody tr')
    await expect.poll(() => cpuRows.count(), WAIT).toBe(6)
    expect(await cpuRows.nth(0).locator('td').allTextContents()).toEqual(['0', expect.stringMatching(/%$/), '1190 MHz', '1510 MHz', 'Yes'])
    expect(await cpuRows.nth(5).locator('td').allTextContents()).toEqual(['5', '0.0%', '730 MHz', '1510 MHz', 'No'])
    expect(await section('cpu').locator('dd').textContent()).toBe('normal')
    expect(await section('memory').locator('dd').allTextContents()).toEqual([
      expect.stringMatching(/ GB$/),
      '14.9 GB',
      expect.stringMatching(/ GB$/),
      '0 MB / 0 MB',
    ])
    expect(await section('gpu').locator('dd').allTextContents()).toEqual(['active', '306 MHz', '625 MHz', 'normal'])
    expect(await section('temperature').locator('tbody tr').evaluateAll((rows) =>
      rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent)),
    )).toEqual([
      ['cpu-thermal', 'normal', '47.5 °C', '95.5 °C / 104.5 °C'],
      ['gpu-thermal', 'normal', '45.5 °C', '95.5 °C / 104.5 °C'],
    ])
  })

  it('runs a short CPU stress from its card to passed and exports its log to the stick', async () => {
    const card = page.locator('[data-test="tool-cpu_stress"]')
    await card.locator('[data-test="tool-settings"]').click()
    const duration = page.locator('[data-test="param-duration"] input')
    await duration.fill('2')
    await duration.press('Tab')
    const answered = page.waitForResponse((r) => r.url().endsWith('/stress/cpu_stress/run'), WAIT)
    await page.locator('[data-test="settings-run"]').click()
    await answered
    await card.locator('[data-test="tool-state"]', { hasText: /running|completed/ }).waitFor(WAIT)
    await page.keyboard.press('Escape')
    // Kept only now that the run was accepted.
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('kestrum.toolbench.last-run-parameters.v1') ?? '{}'))).toEqual({
      stress: { cpu_stress: { cpu_count: '1', duration: '2' }, memory_stress: { size: '500M', loops: '1' } },
    })

    await card.locator('[data-test="tool-state"]', { hasText: 'completed' }).waitFor(RUN)
    await card.locator('[data-test="tool-result"]', { hasText: 'passed' }).waitFor(WAIT)
    await card.locator('[data-test="tool-message-button"]').click()
    expect(await card.locator('[data-test="tool-message"]').textContent()).toContain('stress-ng finished without errors')

    const download = card.locator('[data-test="tool-download"]')
    await download.waitFor(WAIT)
    const name = (await download.getAttribute('title'))?.replace(/^Download log: /, '') ?? ''
    expect(name).toMatch(/^\d+-cpu_stress\.tar\.zst$/)
    await download.click()
    await page.locator('[data-test="export-file"]', { hasText: name }).waitFor(WAIT)
    const target = page.locator('[data-test="export-target"]')
    await target.locator('.el-select__selected-item', { hasText: `KESTRUM - ${stick(suite)}` }).waitFor(WAIT)
    await page.locator('[data-test="export-run"]').click()
    await page.locator('[data-test="export-dialog"] [data-test="outcome"]', { hasText: 'Log exported successfully' }).waitFor(WAIT)
    await page.locator('[data-test="export-dialog"] [data-test="outcome-details"]').click()
    const copy = path.join(stick(suite), 'kestrum-logs', name)
    expect(await page.locator('[data-test="export-dialog"] [data-test="outcome-text"]').textContent()).toBe(copy)
    expect(existsSync(copy)).toBe(true)
    await page.getByRole('button', { name: 'Cancel', exact: true }).click()
  })

  it('keeps the raw USB test locked until the risk is confirmed, then runs one loop to passed', async () => {
    await openPage(page, 'generic')
    // Storage R/W first: the system disk and the mounted log stick are protected.
    await page.locator('[data-test="device-sdb"]').waitFor(WAIT)
    expect(await page.locator('[data-test="device-sdc"]').isDisabled()).toBe(true)
    // Still attached, only kept from the test: it says so, not that it is missing.
    expect(await page.locator('[data-test="device-sdc"]').textContent()).toContain('Protected')
    expect(await page.locator('[data-test="device-sdc"]').textContent()).not.toContain('Not detected')
    await choose(page, 'generic-tool', 'USB R/W')
    const device = page.locator('[data-test="device-sdb"]')
    await device.waitFor(WAIT)
    await expect.poll(() => device.getAttribute('class'), WAIT).toContain('is-selected')

    const size = page.locator('[data-test="setup-size"] input')
    await size.fill('4')
    await size.press('Tab')
    const run = page.locator('[data-test="setup-run"]')
    expect(await run.isDisabled()).toBe(true)
    await page.locator('[data-test="setup-confirm"]').click()
    expect(await run.isDisabled()).toBe(false)
    const answered = page.waitForResponse((r) => r.url().endsWith('/generic/usb_rw/run'), WAIT)
    await run.click()
    await answered
    await device.locator('[data-test="device-state"]', { hasText: 'completed' }).waitFor(RUN)
    await device.locator('[data-test="device-result"]', { hasText: 'passed' }).waitFor(WAIT)
    expect(await device.locator('[data-test="device-elapsed"]').textContent()).toMatch(/^\d{2}:\d{2}:\d{2}$/)
    // The stick's stand-in file was written, and the next run needs a new confirmation.
    expect(readFileSync(path.join(suite.sysroot, 'dev/sdb')).subarray(0, 4).toString()).toBe('001:')
    expect(await run.isDisabled()).toBe(true)
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('kestrum.toolbench.last-run-parameters.v1') ?? '{}'))
    expect(saved.generic).toEqual({
      selectedToolKey: 'usb_rw',
      tools: { usb_rw: { selectedDeviceId: 'sdb', devices: { sdb: { size_mb: '4', loops: '1' } } } },
    })
  })

  it('runs a shortened plan to completed with its steps table filled', async () => {
    await openPage(page, 'sequence')
    await choose(page, 'sequence-plan', SHORT_PLAN.name)
    expect(await page.locator('[data-test="sequence-mode"]').textContent()).toBe('Sequential')
    expect(await page.locator('[data-test="sequence-onfail"]').textContent()).toBe('Stop')
    const loops = page.locator('[data-test="sequence-loops"] input')
    await loops.fill('1')
    await loops.press('Tab')
    const answered = page.waitForResponse((r) => r.url().endsWith('/sequence/runner/run'), WAIT)
    await page.locator('[data-test="sequence-run"]').click()
    await answered
    await page.locator('[data-test="sequence-state"]', { hasText: 'completed' }).waitFor(RUN)
    await page.locator('[data-test="sequence-result"]', { hasText: 'passed' }).waitFor(WAIT)
    expect(await page.locator('[data-test="sequence-elapsed"]').textContent()).toMatch(/^\d{2}:\d{2}:\d{2}$/)
    const rows = await page.locator('[data-test="sequence-steps"] tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].slice(0, 7).map((td) => td.textContent?.replace(/\s+/g, ' ').trim())),
    )
    // The step's id shows under its name.
    expect(rows).toEqual([
      ['1', 'CPU one second cpu', 'completed', '1', '1', '0', 'passed'],
      ['2', 'Memory 16 MB memory', 'completed', '1', '1', '0', 'passed'],
    ])
  })

  it('saves log settings and reads them back, refusing "05" without sending it', async () => {
    await openPage(page, 'logs')
    const file = page.locator('input[data-test="log-file_max_mb"]')
    await expect.poll(() => file.inputValue(), WAIT).toBe('10')
    const posts: string[] = []
    page.on('request', (r) => r.method() === 'POST' && posts.push(r.url()))

    await file.fill('05')
    await page.locator('[data-test="log-save"]').click()
    await page.locator('[data-test="outcome"]', { hasText: 'Log sizes must be positive numbers.' }).waitFor(WAIT)
    expect(posts.filter((u) => u.includes('/log_settings/'))).toEqual([])

    await file.fill('20')
    await page.locator('[data-test="log-save"]').click()
    await page.locator('[data-test="outcome"]', { hasText: 'Log settings saved.' }).waitFor(WAIT)
    expect(JSON.parse(readFileSync(path.join(toolbenchVar(suite), 'log_settings.json'), 'utf8'))).toEqual({
      file_max_mb: 20,
      total_max_mb: 1024,
      keep_free_mb: 500,
    })
    await openPage(page, 'home')
    await openPage(page, 'logs')
    await expect.poll(() => page.locator('input[data-test="log-file_max_mb"]').inputValue(), WAIT).toBe('20')
  })

  it('downloads all logs to the stick, then clears the history and reports the count', async () => {
    await page.locator('[data-test="log-target"] .el-select__selected-item', { hasText: 'KESTRUM' }).waitFor(WAIT)
    await page.locator('[data-test="log-download"]').click()
    await page.locator('[data-test="outcome"]', { hasText: 'All logs downloaded.' }).waitFor(RUN)
    expect(await page.locator('[data-test="log-overlay"]').count()).toBe(0)
    await page.locator('[data-test="outcome-details"]').click()
    const archive = (await page.locator('[data-test="outcome-text"]').textContent()) ?? ''
    expect(path.dirname(archive)).toBe(stick(suite))
    expect(path.basename(archive)).toMatch(/^kestrum-logs-.*\.tar\.(zst|gz)$/)
    expect(existsSync(archive)).toBe(true)

    const before = historyFiles(suite)
    // The CPU run, the USB run and the sequence's run at least.
    expect(before.length).toBeGreaterThanOrEqual(3)
    await page.locator('[data-test="log-clear"]').click()
    const box = page.locator('.el-message-box', { hasText: 'Clear all history logs?' })
    await box.getByRole('button', { name: 'Clear', exact: true }).click()
    await page
      .locator('[data-test="outcome"]', { hasText: `History logs cleared. Deleted ${before.length} files.` })
      .waitFor(WAIT)
    expect(historyFiles(suite)).toEqual([])
  })
})
