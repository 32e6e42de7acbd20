/**
 * The staged suite in a private copy of the install tree: the real hub,
 * agent and genplug on ports the OS reports free, on the device simulator.
 */
import { spawn, spawnSync, type ChildProcess } from 'node:child_process'
import { appendFileSync, closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs'
import { connect, createServer } from 'node:net'
import path from 'node:path'
import { BUILD, SOURCE, STAGE } from './paths'

/** A simulator profile of `sim/env.sh`. */
export type Profile = 'ubuntu-x86_64' | 'jetson-aarch64' | 'nxp-aarch64'

export interface Suite {
  root: string
  /** The simulated device's file tree (its state, for checks after a change). */
  sysroot: string
  httpPort: number
  wsPort: number
  token: string
  /** The browser address, with the token in its fragment. */
  address: string
  /** Runs a command on the simulated device (its environment) and gives its output. */
  simulate(command: string, ...args: string[]): string
  start(program: 'agent' | 'genplug'): void
  /** Ends one program (its process group) and waits until it is gone; without one, ends the suite. */
  stop(program?: 'agent' | 'genplug'): Promise<void>
}

const PROGRAMS = {
  hub: 'hub/kestrum-hub',
  agent: 'plugins/osrefinement/agent',
  genplug: 'plugins/genplug/genplug',
}

/** A loopback port free at the moment of asking. */
export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = createServer()
    s.once('error', reject)
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address() as { port: number }
      s.close(() => resolve(port))
    })
  })
}

/** The simulator's environment (`sim/env.sh`), when the simulator exists. */
function simulatorEnv(profile: Profile, stateDir: string): Record<string, string> {
  const script = path.join(SOURCE, 'sim/env.sh')
  if (!existsSync(script)) return {}
  const out = spawnSync('bash', [script, profile, stateDir], { encoding: 'utf8' })
  if (out.status !== 0) throw new Error(`sim/env.sh failed: ${out.stderr}`)
  const env: Record<string, string> = {}
  for (const m of out.stdout.matchAll(/^export (\w+)='([^']*)'$/gm)) env[m[1]] = m[2]
  return env
}

async function waitFor<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, ms = 30_000): Promise<T> {
  const end = Date.now() + ms
  for (;;) {
    const v = await probe()
    if (v !== undefined) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

/** Whether something accepts connections on the loopback port. */
function accepting(port: number): Promise<true | undefined> {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1')
    socket.once('connect', () => {
      socket.destroy()
      resolve(true)
    })
    socket.once('error', () => resolve(undefined))
  })
}

export interface SuiteOptions {
  /** The programs started after the hub (default: agent and genplug). */
  programs?: ('agent' | 'genplug')[]
  /** The simulated device (default: ubuntu-x86_64). */
  profile?: Profile
  /** More environment for the programs (such as the simulator's knobs). */
  env?: Record<string, string>
}

/** Starts the hub (and, unless told otherwise, agent and genplug) on a simulated device. */
export async function startSuite(options: SuiteOptions | ('agent' | 'genplug')[] = {}): Promise<Suite> {
  const { programs = ['agent', 'genplug'], profile = 'ubuntu-x86_64', env: extra = {} } = Array.isArray(options)
    ? { programs: options }
    : options
  const scratch = path.join(BUILD, 'test-tmp')
  mkdirSync(scratch, { recursive: true })
  const base = mkdtempSync(path.join(scratch, 'browser-suite-'))
  const root = path.join(base, 'root')
  // Hard links keep the copy cheap; the programs find their root from their own path.
  if (spawnSync('cp', ['-al', STAGE, root]).status !== 0 && spawnSync('cp', ['-a', STAGE, root]).status !== 0)
    throw new Error(`cannot copy ${STAGE}`)
  const httpPort = await freePort()
  let wsPort = await freePort()
  while (wsPort === httpPort) wsPort = await freePort()
  mkdirSync(path.join(root, 'config'), { recursive: true })
  rmSync(path.join(root, 'config/hub.token'), { force: true })
  writeFileSync(
    path.join(root, 'config/interface.yaml'),
    `---\nnetwork:\n    http_port: ${httpPort}\n    websocket_port: ${wsPort}\n`,
  )
  const sim = simulatorEnv(profile, path.join(base, 'sim'))
  // The agent runs desktop-session scripts as SUDO_USER: the simulated desktop
  // user when there is a simulator (a host user is unknown to the device).
  const env = { ...process.env, SUDO_USER: process.env.USER ?? 'root', ...sim, ...extra }
  const children: ChildProcess[] = []
  const started = new Map<string, ChildProcess>()
  // Each program's output is kept in the test logs, so a failure can be read.
  const logs = path.join(BUILD, 'test-logs')
  mkdirSync(logs, { recursive: true })
  const launch = (rel: string) => {
    const exe = path.join(root, rel)
    const logFile = path.join(logs, `browser-suite-${path.basename(exe)}.log`)
    appendFileSync(logFile, `--- ${new Date().toISOString()} ${exe}\n`)
    const out = openSync(logFile, 'a')
    const child = spawn(exe, [], { cwd: path.dirname(exe), env, detached: true, stdio: ['ignore', out, out] })
    closeSync(out)
    children.push(child)
    started.set(rel, child)
  }
  launch(PROGRAMS.hub)
  const tokenFile = path.join(root, 'config/hub.token')
  const token = await waitFor('the hub token', () => {
    const text = existsSync(tokenFile) ? readFileSync(tokenFile, 'utf8').trim() : ''
    return text || undefined
  })
  // The hub writes its token before it listens.
  await waitFor('the hub to listen', () => accepting(httpPort))
  const suite: Suite = {
    root,
    sysroot: sim.KESTRUM_SYSROOT ?? '',
    httpPort,
    wsPort,
    token,
    address: `http://127.0.0.1:${httpPort}/#token=${token}&ws=${wsPort}`,
    simulate(command, ...args) {
      const out = spawnSync(command, args, { env, encoding: 'utf8' })
      if (out.status !== 0) throw new Error(`${command} ${args.join(' ')} failed on the simulator: ${out.stderr}`)
      return out.stdout
    },
    start: (program) => launch(PROGRAMS[program]),
    async stop(program) {
      if (program) {
        const child = started.get(PROGRAMS[program])
        if (!child?.pid || child.exitCode !== null || child.signalCode !== null) return
        const gone = new Promise((resolve) => child.once('exit', resolve))
        process.kill(-child.pid, 'SIGKILL')
        await gone
        return
      }
      for (const c of children) {
        try {
          if (c.pid) process.kill(-c.pid, 'SIGKILL')
        } catch {
          // Already gone.
        }
      }
      rmSync(base, { recursive: true, force: true })
    },
  }
  for (const p of programs) suite.start(p)
  return suite
}

/** Until the hub lists every one of `plugins` (the agent announces its plugins after connecting). */
export async function pluginsListed(suite: Suite, plugins: string[], timeoutMs = 120_000): Promise<void> {
  const end = Date.now() + timeoutMs
  for (;;) {
    const res = await fetch(`http://127.0.0.1:${suite.httpPort}/api/v1/plugins/list`, {
      headers: { 'X-Kestrum-Token': suite.token },
    }).catch(() => undefined)
    const body = (await res?.json().catch(() => ({}))) as { plugins?: string[] } | undefined
    if (plugins.every((p) => body?.plugins?.includes(p))) return
    if (Date.now() > end) throw new Error(`the hub never listed ${plugins.join(', ')}`)
    await new Promise((r) => setTimeout(r, 200))
  }
}
