/**
 * A hub restarted by its launcher keeps serving the tabs that were open: the
 * staged daemon launcher runs the hub, agent and genplug on the simulator, the
 * hub is killed while a page is open, and the page works again once the
 * launcher has started a new hub, with the token it already had.
 */
import { spawn, spawnSync, type ChildProcess } from 'node:child_process'
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openBrowser, type Browser } from './support/chromium'
import { watchPage } from './support/pageErrors'
import { BUILD, SOURCE, STAGE, missingSuitePrograms } from './support/paths'
import { freePort } from './support/suite'

const missing = missingSuitePrograms()
const launcherMissing = !existsSync(path.join(STAGE, 'kestrumdeamon'))
if (missing.length || launcherMissing)
  console.warn(`hub restart: the staged suite is incomplete under ${STAGE}; skipped`)

const WAIT = { timeout: 120_000 }

async function until<T>(what: string, probe: () => T | undefined): Promise<T> {
  const end = Date.now() + WAIT.timeout
  for (;;) {
    const v = probe()
    if (v !== undefined) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

/** The pid of the hub running from `exe`, if one runs. */
function hubPid(exe: string): number | undefined {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      if (readlinkSync(`/proc/${name}/exe`) === exe) return Number(name)
    } catch {
      // Gone, or not ours.
    }
  }
  return undefined
}

describe.skipIf(missing.length > 0 || launcherMissing)('a hub restart under the daemon launcher', () => {
  let base: string
  let root: string
  let launcher: ChildProcess
  let browser: Browser

  beforeAll(async () => {
    const scratch = path.join(BUILD, 'test-tmp')
    mkdirSync(scratch, { recursive: true })
    base = mkdtempSync(path.join(scratch, 'hub-restart-'))
    root = path.join(base, 'root')
    if (spawnSync('cp', ['-al', STAGE, root]).status !== 0) throw new Error(`cannot copy ${STAGE}`)
    // The copy shares the staged files' inodes: replace files, never write into them.
    const [http, ws] = [await freePort(), await freePort()]
    const appYaml = path.join(root, 'config/app.yaml')
    const app = readFileSync(appYaml, 'utf8')
      .replace(/http_port: \d+/, `http_port: ${http}`)
      .replace(/websocket_port: \d+/, `websocket_port: ${ws}`)
    rmSync(appYaml)
    writeFileSync(appYaml, app)
    for (const f of ['config/hub.token', 'config/interface.yaml']) rmSync(path.join(root, f), { force: true })
    const sim = spawnSync('bash', [path.join(SOURCE, 'sim/env.sh'), 'ubuntu-x86_64', path.join(base, 'sim')], { encoding: 'utf8' })
    const env: Record<string, string> = { ...(process.env as Record<string, string>), SUDO_USER: process.env.USER ?? 'root' }
    for (const m of sim.stdout.matchAll(/^export (\w+)='([^']*)'$/gm)) env[m[1]] = m[2]
    const logs = path.join(BUILD, 'test-logs')
    mkdirSync(logs, { recursive: true })
    const out = openSync(path.join(logs, 'browser-hub-restart-launcher.log'), 'a')
    launcher = spawn(path.join(root, 'kestrumdeamon'), [], { cwd: root, env, detached: true, stdio: ['ignore', out, out] })
    closeSync(out)
    browser = await openBrowser()
  }, WAIT.timeout)

  afterAll(async () => {
    await browser?.close()
    if (launcher?.pid && launcher.exitCode === null) {
      const gone = new Promise((r) => launcher.once('exit', r))
      process.kill(launcher.pid, 'SIGTERM')
      await Promise.race([gone, new Promise((r) => setTimeout(r, 10_000))])
      try {
        process.kill(-launcher.pid, 'SIGKILL')
      } catch {
        // The launcher ended with its group.
      }
    }
    if (base) rmSync(base, { recursive: true, force: true })
  }, WAIT.timeout)

  it('serves the open page again with the same token', async () => {
    const tokenFile = path.join(root, 'config/hub.token')
    const token = await until('the hub token', () => (existsSync(tokenFile) ? readFileSync(tokenFile, 'utf8') || undefined : undefined))
    const ports = await until('the published ports', () => {
      const text = existsSync(path.join(root, 'config/interface.yaml')) ? readFileSync(path.join(root, 'config/interface.yaml'), 'utf8') : ''
      const http = /http_port: (\d+)/.exec(text)?.[1]
      const ws = /websocket_port: (\d+)/.exec(text)?.[1]
      return http && ws ? { http, ws } : undefined
    })
    const { page } = browser
    const watch = watchPage(page)
    // While the hub is away the page's requests fail; that is what this test does.
    watch.expectFailure(/127\.0\.0\.1/)
    await page.goto(`http://127.0.0.1:${ports.http}/none`)
    await page.evaluate(() => {
      localStorage.setItem('kestrum.eula', '{"acceptedAt":1}')
      localStorage.setItem('kestrum.startupRoute', JSON.stringify({ route: 'toolbench-home', owner: 'test', updatedAt: 1 }))
    })
    await page.goto(`http://127.0.0.1:${ports.http}/#token=${token}&ws=${ports.ws}`)
    await page.waitForURL(/#\/toolbench-home$/, WAIT)

    const exe = path.join(root, 'hub/kestrum-hub')
    const first = await until('the hub', () => hubPid(exe))
    process.kill(first, 'SIGKILL')
    const second = await until('a new hub', () => {
      const pid = hubPid(exe)
      return pid !== undefined && pid !== first ? pid : undefined
    })
    expect(second).not.toBe(first)
    expect(readFileSync(tokenFile, 'utf8')).toBe(token)

    // The open page reaches the new hub with the token it holds: a page's
    // state query is answered, and nothing tells the operator the hub refused.
    const answered = page.waitForResponse(
      (r) => r.url().includes('/api/v1/toolbench/') && r.status() === 200,
      WAIT,
    )
    await page.locator('[data-test="menu-toolbench-logs"][data-support="true"]').click()
    await page.waitForURL(/#\/toolbench-logs$/, WAIT)
    await answered
    await page.locator('[data-test="connection-banner"]').waitFor({ state: 'hidden', ...WAIT })
    const refused = page.locator('[data-test="connection-banner"]', { hasText: /token|refused/i })
    expect(await refused.count()).toBe(0)
    watch.dispose()
  }, 300_000)
})
