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

import { chooseFromSelector, loadPluginList, loadPluginListTwice, RETRY_MS, SECOND_LOAD_MS, selectPlugin, setRouter, shell, stopPolling } from './shell'
import { HttpError } from '../api/http'
import { connectionProblem } from './connection'
import { routes } from '../router'
import { usePageStore } from '../store/page'
import { STARTUP_ROUTE_KEY } from '../store/settings'

const UBUNTU = { result: { status: 200, osName: 'Ubuntu', arch: 'x86_64', processor: 'Intel', osKernel: '6.5' } }
let router: ReturnType<typeof createRouter>
// Pages load on first use, so navigation finishes outside the fake clock.
const atPage = (path: string) =>
  vi.waitFor(() => expect(router.currentRoute.value.path).toBe(path), { timeout: 20_000 })

beforeEach(async () => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  localStorage.clear()
  Object.values(hub).forEach((f) => f.mockReset())
  hub.systeminfo.mockResolvedValue(UBUNTU)
  hub.capability.mockImplementation(async (p: string) => ({ result: { status: 200, [p]: { e: [{ n: 'state' }, { n: 'keyboardfilter' }] } } }))
  router = createRouter({ history: createMemoryHistory(), routes })
  setRouter(router)
  stopPolling()
  selectPlugin(null)
  shell.pinned = false
  await vi.runOnlyPendingTimersAsync()
})

describe('plugin list', () => {
  it('clears the selection and asks again every 5 s while it holds only other names', async () => {
    hub.list.mockResolvedValue({ plugins: ['general'] })
    await loadPluginList()
    expect(shell.selected).toBeNull()
    expect(hub.list).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(5000)
    expect(hub.list).toHaveBeenCalledTimes(2)
    hub.list.mockResolvedValue({ plugins: ['general', 'lockdown'] })
    await vi.advanceTimersByTimeAsync(5000)
    expect(shell.selected?.plugin).toBe('lockdown')
    // Polled on to follow the connection; the selection stays.
    await vi.advanceTimersByTimeAsync(10_000)
    expect(hub.list).toHaveBeenCalledTimes(5)
    expect(shell.selected?.plugin).toBe('lockdown')
  })

  it('keeps one retry pending however many loads fail', async () => {
    hub.list.mockRejectedValue(new Error('down'))
    await Promise.all([loadPluginList(), loadPluginList(), loadPluginList()])
    await vi.advanceTimersByTimeAsync(5000)
    expect(hub.list).toHaveBeenCalledTimes(4)
  })

  it('selects by the start-up route, then opens its page once the menu is built', async () => {
    localStorage.setItem(STARTUP_ROUTE_KEY, JSON.stringify({ route: 'toolbench-logs' }))
    hub.list.mockResolvedValue({ plugins: ['osrefinement', 'toolbench', 'lockdown'] })
    await loadPluginList()
    expect(shell.selected?.plugin).toBe('toolbench')
    await vi.advanceTimersByTimeAsync(400)
    expect(hub.systeminfo).toHaveBeenCalledWith('osrefinement')
    await atPage('/toolbench-logs')
    expect(hub.capability).toHaveBeenCalledWith('toolbench')
  })

  it('loads the start page while the system information is on its way, without going there', async () => {
    const page = vi.fn(async () => ({ render: () => null }))
    router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: '/', component: { render: () => null }, children: [{ path: 'lockdown-information', component: page }] }],
    })
    setRouter(router)
    await router.push('/')
    hub.systeminfo.mockReturnValue(new Promise(() => undefined))
    hub.list.mockResolvedValue({ plugins: ['lockdown'] })
    await loadPluginList()
    expect(page).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(400)
    expect(router.currentRoute.value.path).toBe('/')
  })

  it('leaves selection and page alone while pinned by the selector', async () => {
    hub.list.mockResolvedValue({ plugins: ['lockdown'] })
    await loadPluginList()
    await vi.advanceTimersByTimeAsync(400)
    await atPage('/lockdown-information')
    expect(usePageStore().functionList).toEqual(['keyboardfilter'])
    await router.push('/lockdown-keyboard')
    shell.pinned = true
    // Unpinned, this list would select the image manager (first by order).
    hub.list.mockResolvedValue({ plugins: ['imagemanager', 'lockdown'] })
    await loadPluginList()
    await vi.advanceTimersByTimeAsync(400)
    expect(shell.selected?.plugin).toBe('lockdown')
    expect(router.currentRoute.value.path).toBe('/lockdown-keyboard')
  })

  it('keeps the choice made in the selector when the list it asked for answers later', async () => {
    hub.list.mockResolvedValue({ plugins: ['osrefinement', 'lockdown'] })
    await loadPluginList()
    expect(shell.selected?.plugin).toBe('lockdown')
    // Opening the selector pins and reloads; the operator chooses before the answer.
    let answer: (body: unknown) => void = () => undefined
    hub.list.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    shell.pinned = true
    const reload = loadPluginList()
    chooseFromSelector(shell.entries.find((e) => e.plugin === 'osrefinement')!)
    answer({ plugins: ['osrefinement', 'lockdown'] })
    await reload
    await vi.advanceTimersByTimeAsync(400)
    expect(shell.selected?.plugin).toBe('osrefinement')
    await atPage('/osrefinement-information')
  })

  it('keeps a choice made in the selector between the two start-up loads', async () => {
    hub.list.mockResolvedValue({ plugins: ['osrefinement', 'lockdown', 'toolbench'] })
    loadPluginListTwice()
    await vi.advanceTimersByTimeAsync(400)
    expect(shell.selected?.plugin).toBe('lockdown')
    chooseFromSelector(shell.entries.find((e) => e.plugin === 'toolbench')!)
    await vi.advanceTimersByTimeAsync(SECOND_LOAD_MS + 400)
    expect(hub.list).toHaveBeenCalledTimes(2)
    expect(shell.selected?.plugin).toBe('toolbench')
    await atPage('/toolbench-home')
  })

  it('builds no menu without an architecture, except for Toolbench', async () => {
    hub.systeminfo.mockRejectedValue(new Error('down'))
    hub.list.mockResolvedValue({ plugins: ['lockdown'] })
    await loadPluginList()
    await vi.advanceTimersByTimeAsync(400)
    expect(shell.menu).toEqual([])
    expect(hub.capability).not.toHaveBeenCalled()
  })
})

const ALL = { plugins: ['general', 'lockdown', 'osrefinement', 'toolbench'] }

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
    await atPage('/lockdown-information')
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

  it.each([
    ['nothing done', async () => undefined, 'lockdown'],
    ['the operator moved to another page', async () => void (await router.push('/toolbench-logs')), 'toolbench'],
    ['the operator chose in the selector', async () => chooseFromSelector(shell.entries[0]), 'toolbench'],
  ])('a start-up pick made before the agent listed all its plugins is corrected by a poll unless %s', async (_n, act, expected) => {
    // Both start-up loads saw only the agent's first announcement.
    hub.list.mockResolvedValue({ plugins: ['general', 'toolbench'] })
    await loadPluginList()
    await vi.advanceTimersByTimeAsync(400)
    await atPage('/toolbench-home')
    await act()
    hub.list.mockResolvedValue(ALL)
    await vi.advanceTimersByTimeAsync(RETRY_MS + 400)
    expect(shell.selected?.plugin).toBe(expected)
    if (expected === 'lockdown') await atPage('/lockdown-information')
  })

  it('never moves a selection on a poll', async () => {
    hub.list.mockResolvedValue(ALL)
    await loadPluginList()
    selectPlugin(shell.entries.find((e) => e.plugin === 'toolbench')!)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(shell.selected?.plugin).toBe('toolbench')
  })
})
