/**
 * Measures the console UI's first route: the gzip size of every script and
 * style the page loads until the first side-menu entry shows, and the time
 * from navigation to that entry in headless Chromium, and the chunks each
 * feature page loads on its first visit. Against the staged
 * suite when it is complete, else against the fixture hub (said in the output).
 * Usage (from console/frontend): vite-node ../../tests/browser/bench/firstMenu.ts
 */
import { readFileSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { gzipSync } from 'node:zlib'
import type { Page } from 'playwright-core'
import { openBrowser } from '../support/chromium'
import { missingSuitePrograms, uiDir } from '../support/paths'
import { startFixtureHub } from '../support/fixtureHub'
import { startSuite } from '../support/suite'

const RUNS = 5
const GOAL_KB = 400
/** Pages whose own chunks are reported (loaded on first visit, after the first route). */
const PAGE_ROUTES = [
  'osrefinement-setting',
  'osrefinement-energy',
  'osrefinement-softrealtime',
  'osrefinement-kiosk',
  'osrefinement-wifi',
]
const SETTLE_MS = 1000

const gzipKB = (file: string) => gzipSync(readFileSync(file)).length / 1024

async function main() {
  const ui = uiDir()
  const real = missingSuitePrograms().length === 0
  const target = real
    ? await startSuite()
    : await startFixtureHub({ plugins: ['general', 'osrefinement', 'lockdown', 'toolbench'] })
  const address = target.address
  const origin = new URL(address).origin
  // The figure is the page's: the agent's own start (its libraries read the
  // device first) is over before the first browser opens.
  if (real) await pluginsListed(origin, target.token)
  const times: number[] = []
  const timelines: Timeline[] = []
  let loaded = new Set<string>()
  const pageChunks = new Map<string, string[]>()
  try {
    for (let run = 0; run < RUNS; run++) {
      // The agent answers in turn: work the page visits left queued is done first.
      if (real) await agentIdle(origin, target.token)
      const browser = await openBrowser()
      try {
        const { page } = browser
        await page.goto(`${origin}/none`)
        await page.evaluate(() => localStorage.setItem('kestrum.eula', '{"acceptedAt":1}'))
        const assets = new Set<string>()
        page.on('response', (r) => {
          const p = new URL(r.url()).pathname
          if (/\.(js|css)$/.test(p)) assets.add(p)
        })
        await page.addInitScript(noteFirstMenu)
        const t0 = Date.now()
        await page.goto(address)
        await page.locator('[data-test^="menu-"]').first().waitFor({ timeout: 60_000 })
        const seen = Date.now() - t0
        // The page's own clock, from navigation start to the first frame
        // drawn with a menu entry; the driver's polling is not the page's time.
        times.push(Math.round(await page.evaluate(() => (window as { firstMenuAt?: number }).firstMenuAt ?? NaN)))
        console.error(`run ${run + 1}: ${times[run]} ms (the driver saw it after ${seen} ms)`)
        timelines.push(await timeline(page))
        if (run === 0) {
          loaded = new Set(assets)
          for (const route of PAGE_ROUTES) pageChunks.set(route, await visit(page, assets, route))
        }
      } finally {
        await browser.close()
      }
    }
  } finally {
    await ('stop' in target ? target.stop() : target.close())
  }

  const all = readdirSync(path.join(ui, 'assets')).filter((f) => /\.(js|css)$/.test(f))
  const first = [...loaded].map((p) => path.join(ui, p.replace(/^\//, '')))
  const firstKB = first.reduce((sum, f) => sum + gzipKB(f), 0)
  const allKB = all.reduce((sum, f) => sum + gzipKB(path.join(ui, 'assets', f)), 0)
  const sorted = [...times].sort((a, b) => a - b)
  console.log(`console UI first route (${real ? 'staged hub, agent, genplug' : 'fixture hub: staged suite incomplete'})`)
  console.log(`  first route: ${firstKB.toFixed(1)} KB gzip in ${first.length} files (goal < ${GOAL_KB} KB)`)
  console.log(`  all assets:  ${allKB.toFixed(1)} KB gzip in ${all.length} files; ${all.length - first.length} loaded later`)
  console.log(`  navigation to first menu: cold ${times[0]} ms, median ${sorted[Math.floor(RUNS / 2)]} ms over ${RUNS} fresh browsers (${times.join(", ")})`)
  if (real) {
    console.log(`BENCH ui_first_menu_median_ms ${sorted[Math.floor(RUNS / 2)]}`)
    console.log(`BENCH ui_first_menu_cold_ms ${times[0]}`)
  } else {
    const reason = `- the staged suite is incomplete (missing ${missingSuitePrograms().join(', ')}), only a fixture hub ran`
    console.log(`BENCH ui_first_menu_median_ms ${reason}`)
    console.log(`BENCH ui_first_menu_cold_ms ${reason}`)
  }
  const medianRun = times.indexOf(sorted[Math.floor(RUNS / 2)])
  console.log(`  where the cold run's time went (ms from navigation start):\n${timelines[0].lines}`)
  console.log(`  where the median run's time went:\n${timelines[medianRun].lines}`)
  if (real) {
    for (const [key, t] of [['ui_first_menu_median_ms', timelines[medianRun]], ['ui_first_menu_cold_ms', timelines[0]]] as const)
      console.log(`BENCH-NOTE ${key} ${t.cause}`)
  }
  for (const [route, files] of pageChunks) {
    const kb = files.reduce((sum, p) => sum + gzipKB(path.join(ui, p.replace(/^\//, ''))), 0)
    console.log(`  page ${route}: ${kb.toFixed(1)} KB gzip in ${files.length} files loaded on its first visit (${files.map((f) => path.basename(f)).join(', ')})`)
  }
  if (firstKB >= GOAL_KB) process.exitCode = 1
}

/**
 * Runs in the page before its scripts: notes in `window.firstMenuAt` the
 * moment (performance.now()) of the first frame after a side-menu entry
 * appeared.
 */
function noteFirstMenu(): void {
  const w = window as { firstMenuAt?: number }
  const observer = new MutationObserver(() => {
    if (!document.querySelector('[data-test^="menu-"]')) return
    observer.disconnect()
    requestAnimationFrame(() => (w.firstMenuAt = performance.now()))
  })
  observer.observe(document, { childList: true, subtree: true })
}

/** Waits until the hub lists the agent's plugins beside genplug's. */
async function pluginsListed(origin: string, token: string): Promise<void> {
  const end = Date.now() + 180_000
  while (Date.now() < end) {
    const answer = await fetch(`${origin}/api/v1/plugins/list`, { headers: { 'X-Kestrum-Token': token } })
      .then((r) => r.text())
      .catch(() => '')
    if (['general', 'osrefinement', 'lockdown', 'toolbench'].every((p) => answer.includes(`"${p}"`))) return
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error('the hub did not list all four plugins within 180 s')
}

/** Waits for the agent's answer to a request queued behind whatever it still does. */
async function agentIdle(origin: string, token: string): Promise<void> {
  const r = await fetch(`${origin}/api/v1/osrefinement/version`, {
    headers: { 'X-Kestrum-Token': token },
    signal: AbortSignal.timeout(300_000),
  })
  if (!r.ok) throw new Error(`the agent did not answer its version: ${r.status}`)
}

/**
 * The page's own account of its loading, read once the first menu entry
 * shows: the document, every request (start and end), and the moment now.
 */
interface Timeline {
  lines: string
  /** The share of the wait spent on scripts and on the system information. */
  cause: string
}

async function timeline(page: Page): Promise<Timeline> {
  const { lines, cause } = await page.evaluate(() => {
    const at = (t: number) => t.toFixed(0).padStart(6)
    const nav = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming
    const out = [
      `${at(nav.responseEnd)}  document received`,
      `${at(nav.domContentLoadedEventEnd)}  DOMContentLoaded`,
    ]
    for (const r of performance.getEntriesByType('resource') as PerformanceResourceTiming[]) {
      const name = new URL(r.name).pathname
      out.push(`${at(r.responseEnd)}  ${name} (${at(r.startTime).trim()}-${r.responseEnd.toFixed(0)}, ${r.transferSize} B)`)
    }
    const now = (window as { firstMenuAt?: number }).firstMenuAt ?? performance.now()
    out.push(`${at(now)}  first menu entry drawn`)
    const info = (performance.getEntriesByType('resource') as PerformanceResourceTiming[]).find((r) =>
      r.name.endsWith('/systeminfo'),
    )
    const infoMs = info ? info.responseEnd - info.startTime : 0
    const cause =
      `of ${now.toFixed(0)} ms, the first scripts ran until DOMContentLoaded at ${nav.domContentLoadedEventEnd.toFixed(0)} ms ` +
      `and the agent took ${infoMs.toFixed(0)} ms to answer systeminfo (its scripts), which the menu waits for`
    return { lines: out.sort(), cause }
  })
  return { lines: lines.map((l) => `    ${l}`).join('\n'), cause }
}

/** Opens a page by its address and gives the scripts and styles its first visit loaded. */
async function visit(page: Page, assets: Set<string>, route: string): Promise<string[]> {
  const before = new Set(assets)
  await page.evaluate((r) => (window.location.hash = `#/${r}`), route)
  await page.waitForURL(new RegExp(`#/${route}$`), { timeout: 30_000 })
  // Loading is over once no new file has come for a moment.
  let count = -1
  while (count !== assets.size) {
    count = assets.size
    await page.waitForTimeout(SETTLE_MS)
  }
  return [...assets].filter((a) => !before.has(a))
}

main().catch((err) => {
  console.error(err)
  process.exit(1)
})
