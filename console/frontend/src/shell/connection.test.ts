import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'

const hub = vi.hoisted(() => ({
  list: vi.fn(),
  systeminfo: vi.fn(),
  capability: vi.fn(),
}))
vi.mock('../api/catalogue', () => ({ plugins: hub }))
vi.mock('./eventSocket', () => ({ openEventSocket: () => undefined }))

import { connectionProblem } from './connection'
import { loadPluginList, RETRY_MS, selectPlugin, setRouter, shell, stopPolling } from './shell'
import { HttpError } from '../api/http'
import { routes } from '../router'
import { usePageStore } from '../store/page'

const UBUNTU = { result: { status: 200, osName: 'Ubuntu', arch: 'x86_64', processor: 'Intel', osKernel: '6.5' } }
const ALL = { plugins: ['general', 'lockdown', 'osrefinement', 'toolbench'] }
let router: ReturnType<typeof createRouter>

beforeEach(async () => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  localStorage.clear()
  Object.values(hub).forEach((f) => f.mockReset())
  hub.systeminfo.mockResolvedValue(UBUNTU)
  hub.capability.mockImplementation(async (p: string) => ({ result: { status: 200, [p]: { e: [{ n: 'keyboardfilter' }] } } }))
  router = createRouter({ history: createMemoryHistory(), routes })
  setRouter(router)
  stopPolling()
  selectPlugin(null)
  shell.pinned = false
  await vi.runOnlyPendingTimersAsync()
})

describe('what the operator is told', () => {
  it.each([
    ['a refusing hub, even before a selection', 'refused', undefined, [], false, 'refused'],
    ['a silent hub', 'unreachable', 'lockdown', ['lockdown'], false, 'unreachable'],
    ['the start-up wait for the first plugin', 'up', undefined, ['general'], false, undefined],
    ['a selected plugin that left the list', 'up', 'lockdown', ['general'], false, 'pluginGone'],
    ['a selected plugin being read again', 'up', 'lockdown', ['lockdown'], true, 'reconnecting'],
    ['a connected plugin', 'up', 'lockdown', ['lockdown'], false, undefined],
    ['a hub not asked yet', 'unknown', 'lockdown', [], false, undefined],
  ] as const)('%s', (_n, hubState, selected, connected, reconnecting, problem) => {
    expect(connectionProblem(hubState, selected, connected, reconnecting)).toBe(problem)
  })
})

describe('following the connection', () => {
  it.each([
    ['401', new HttpError(401, { message: 'missing or wrong access token' }), 'refused'],
    ['403', new HttpError(403, { message: 'origin not allowed' }), 'refused'],
    ['no answer at all', undefined, 'unreachable'],
  ])('a plugin list failing with %s sets the hub state', async (_n, failure, state) => {
    if (failure) hub.list.mockRejectedValue(failure)
    else hub.list.mockResolvedValue(undefined)
    await loadPluginList()
    expect(usePageStore().hubState).toBe(state)
    hub.list.mockResolvedValue(ALL)
    await vi.advanceTimersByTimeAsync(RETRY_MS)
    expect(usePageStore().hubState).toBe('up')
    expect(shell.selected?.plugin).toBe('lockdown')
  })

  it('keeps a plugin that left selected, then reads it again and re-mounts its page, staying there', async () => {
    hub.list.mockResolvedValue(ALL)
    await loadPluginList()
    await vi.advanceTimersByTimeAsync(400)
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/lockdown-information'), { timeout: 20_000 })
    await router.push('/lockdown-keyboard')
    const store = usePageStore()
    expect(store.isConnected('lockdown')).toBe(true)

    // The agent stops: only genplug's plugin is listed at the next poll.
    hub.list.mockResolvedValue({ plugins: ['general'] })
    await vi.advanceTimersByTimeAsync(RETRY_MS)
    expect(shell.selected?.plugin).toBe('lockdown')
    expect(store.isConnected('lockdown')).toBe(false)
    expect(connectionProblem(store.hubState, 'lockdown', store.connectedPlugins, shell.reconnecting)).toBe('pluginGone')

    // It comes back: asked again without anyone touching the page.
    hub.systeminfo.mockClear()
    hub.capability.mockClear()
    const key = shell.pageKey
    hub.list.mockResolvedValue(ALL)
    await vi.advanceTimersByTimeAsync(RETRY_MS + 400)
    expect(store.isConnected('lockdown')).toBe(true)
    expect(hub.systeminfo).toHaveBeenCalledWith('lockdown')
    expect(hub.capability).toHaveBeenCalledWith('lockdown')
    expect(shell.pageKey).toBe(key + 1)
    expect(shell.reconnecting).toBe(false)
    expect(router.currentRoute.value.path).toBe('/lockdown-keyboard')
  })

  it('selects a plugin when one appears while the selector is open and nothing is selected', async () => {
    hub.list.mockResolvedValue({ plugins: ['general'] })
    await loadPluginList()
    shell.pinned = true
    hub.list.mockResolvedValue(ALL)
    await vi.advanceTimersByTimeAsync(RETRY_MS)
    expect(shell.selected?.plugin).toBe('lockdown')
  })

  it('never moves a selection on a poll', async () => {
    hub.list.mockResolvedValue(ALL)
    await loadPluginList()
    selectPlugin(shell.entries.find((e) => e.plugin === 'toolbench')!)
    await vi.advanceTimersByTimeAsync(RETRY_MS * 2)
    expect(shell.selected?.plugin).toBe('toolbench')
  })
})
