/** Where the browser suite finds its tools, the built UI and the staged suite. */
import { existsSync } from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'

export const SOURCE = process.env.KESTRUM_SOURCE ?? path.resolve(__dirname, '../../..')
export const FRONTEND = path.join(SOURCE, 'console/frontend')
export const STAGE = process.env.KESTRUM_STAGE ?? path.join(SOURCE, 'build/asan/stage')
export const BUILD = process.env.KESTRUM_BUILD ?? path.join(SOURCE, 'build/asan')
export const CHROMIUM = process.env.KESTRUM_CHROMIUM ?? '/usr/bin/chromium'

/** playwright-core lives with the UI's npm packages. */
export const playwright = createRequire(path.join(FRONTEND, 'package.json'))(
  'playwright-core',
) as typeof import('playwright-core')

/** The built UI: the staged copy, else the build folder's. */
export function uiDir(): string {
  for (const dir of [path.join(STAGE, 'console/ui'), path.join(BUILD, 'ui')])
    if (existsSync(path.join(dir, 'index.html'))) return dir
  throw new Error(`no built console UI under ${STAGE}/console/ui or ${BUILD}/ui: build it first (make test)`)
}

/** The staged programs the real-suite tests need; the missing ones are listed. */
export const SUITE_PROGRAMS = ['hub/kestrum-hub', 'plugins/osrefinement/agent', 'plugins/genplug/genplug']

export function missingSuitePrograms(): string[] {
  return SUITE_PROGRAMS.filter((p) => !existsSync(path.join(STAGE, p)))
}
