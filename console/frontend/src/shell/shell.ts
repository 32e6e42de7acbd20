/**
 * The shell's controller: plugin list loading and selection, system
 * information, capability and the side menu, and the connection to the hub.
 * Components draw `shell`; the timings follow what the operator expects to
 * see while the suite starts.
 *
 * Connection: after the first load the plugin list is asked for every
 * `RETRY_MS` (at once when a request or the event socket shows trouble). A
 * selected plugin that leaves the list stays selected, its page greyed; when
 * it is listed again its information is read again and its page re-mounted.
 */
import { reactive } from 'vue'
import type { Router } from 'vue-router'
import { plugins, type ResultBody } from '../api/catalogue'
import { errorMessage, HttpError, onOutcome, type Outcome } from '../api/http'
import { usePageStore, type CapabilityEntry } from '../store/page'
import { readStartupRoute } from '../store/settings'
import { applyStateSupport, applySupport, buildMenu, visibleEntries, type MenuEntry } from '../menus/menuTable'
import { pickPlugin, pluginEntries, type PluginEntry } from './pluginTable'
import type { SystemInfo, VersionInfo } from './systemInfo'
import { toast } from '../notices/toasts'
import { i18n, isLanguage } from '../i18n'
import { changeLanguage } from './language'
import { openEventSocket } from './eventSocket'

/** The plugin list's retry and poll period. */
export const RETRY_MS = 5000
export const SECOND_LOAD_MS = 1300
/** The shortest gap between two list requests when trouble asks for one at once. */
export const SOON_MS = 1000
const LIST_PATH = '/api/v1/plugins/list'
const BUILTIN_FUNCTIONS = ['capability', 'list', 'state', 'systeminfo', 'version']

export const shell = reactive({
  /** Past the agreement: the plugin list may be loaded. */
  started: false,
  names: [] as string[],
  entries: [] as PluginEntry[],
  selected: null as PluginEntry | null,
  /** The operator opened the selector: reloads keep the selection and page. */
  pinned: false,
  menu: [] as MenuEntry[],
  systemInfo: null as SystemInfo | null,
  version: { version: '', build: '', type: '' } as VersionInfo,
  capabilityAsked: false,
  /** The selected plugin (or the hub) went away since its information was read. */
  lost: false,
  /** The selected plugin is back; its information is being read again. */
  reconnecting: false,
  /** Bumped to re-mount the page, so its own queries run again, after a reconnection. */
  pageKey: 0,
})

let router: Router | undefined
let pollTimer: ReturnType<typeof setTimeout> | undefined
let lastListAt = 0
/** Bumped on each selection so late answers for an older one are dropped. */
let selection = 0
/** Bumped on each choice in the selector: a list answer that was already on
 *  its way must not overrule what the operator chose meanwhile. */
let choices = 0
/** The selection was the list's own pick, made perhaps before the plugin the
 *  start-up prefers had connected (the agent announces its plugins one at a
 *  time). Until the operator chooses or moves, a later list may still move it. */
let provisional = false
/** The menu entry the shell last opened by itself. */
let startPath: string | undefined

export function setRouter(r: Router): void {
  router = r
}

/** Arms the next list poll; one is pending at most. */
function schedulePoll(ms = RETRY_MS): void {
  if (pollTimer !== undefined) return
  pollTimer = setTimeout(() => {
    pollTimer = undefined
    void loadPluginList({ poll: true })
  }, ms)
}

/** Asks for the list soon: something suggests the hub or a plugin changed. */
export function pollSoon(): void {
  if (!shell.started) return
  if (pollTimer !== undefined) clearTimeout(pollTimer)
  pollTimer = undefined
  schedulePoll(Math.max(0, lastListAt + SOON_MS - Date.now()))
}

/** Stops the list poll (tests, or a page that is closed). */
export function stopPolling(): void {
  if (pollTimer !== undefined) clearTimeout(pollTimer)
  pollTimer = undefined
}

/** A request's end that hints at a change of connection. */
function onRequestOutcome(o: Outcome): void {
  if (o.path === LIST_PATH) return
  const trouble =
    o.status === undefined ||
    o.status === 401 ||
    o.status === 403 ||
    o.status === 502 ||
    (o.status === 404 && o.message === 'plugin not found')
  if (trouble || usePageStore().hubState !== 'up') pollSoon()
}
onOutcome(onRequestOutcome)

/** The list did not come (an error, or no answer at all): tell why, in the store. */
function noteListFailure(err: unknown): void {
  const store = usePageStore()
  if (err instanceof HttpError) store.SET_HUB_STATE(err.status === 401 || err.status === 403 ? 'refused' : 'up')
  else store.SET_HUB_STATE('unreachable')
  if (shell.selected && store.hubState !== 'up') shell.lost = true
}

/** The selected plugin left the list, or came back after it had gone. */
function followSelected(): void {
  const entry = shell.selected
  if (!entry) return
  if (!shell.names.includes(entry.plugin)) {
    shell.lost = true
    return
  }
  if (!shell.lost) return
  shell.lost = false
  shell.reconnecting = true
  selection++
  void onPluginChanged(entry, selection, true)
}

/**
 * One load of the plugin list (see `loadPluginListTwice` for start-up). A
 * poll selects while nothing is selected, and otherwise only corrects a
 * start-up pick made before the preferred plugin connected (the operator has
 * neither chosen nor left the start page).
 */
export async function loadPluginList({ poll = false, since = choices } = {}): Promise<void> {
  // `since`: the count of choices the load may overrule none of.
  const choicesBefore = since
  const store = usePageStore()
  lastListAt = Date.now()
  let body
  let failure: unknown
  try {
    body = await plugins.list()
  } catch (err) {
    failure = err
  }
  schedulePoll()
  if (!body || !Array.isArray(body.plugins)) {
    if (body) store.SET_HUB_STATE('up')
    else noteListFailure(failure)
    return
  }
  store.SET_HUB_STATE('up')
  shell.names = body.plugins.filter((n): n is string => typeof n === 'string')
  store.SET_CONNECTED_PLUGINS(shell.names)
  shell.entries = pluginEntries(shell.names)
  followSelected()
  if (shell.entries.length === 0) return
  // The pin keeps a page; with nothing selected there is none to keep.
  const pick = pickPlugin(shell.entries, readStartupRoute()) ?? null
  const mayChoose = !shell.selected || (!poll && !shell.pinned) || mayCorrectStartPick(pick)
  if (mayChoose && choices === choicesBefore) {
    selectPlugin(pick)
    provisional = true
  }
  openEventSocket(pollSoon)
}

/** A start-up pick that a later list shows was made too early, while the operator has not moved. */
function mayCorrectStartPick(pick: PluginEntry | null): boolean {
  const entry = shell.selected
  if (!provisional || shell.pinned || !entry || !pick || pick.plugin === entry.plugin) return false
  if (!shell.names.includes(entry.plugin)) return false
  const here = router?.currentRoute.value.path
  return startPath === undefined || here === undefined || here === '/' || here === `/${startPath}`
}

/** The start-up loads; the second one keeps a choice the operator made after the first. */
export function loadPluginListTwice(): void {
  const since = choices
  void loadPluginList({ since })
  setTimeout(() => void loadPluginList({ since }), SECOND_LOAD_MS)
}

/** Selects a plugin; a different one starts the system information and menu steps. */
export function selectPlugin(entry: PluginEntry | null): void {
  if (entry?.plugin === shell.selected?.plugin) return
  provisional = false
  startPath = undefined
  shell.selected = entry
  shell.menu = []
  shell.capabilityAsked = false
  shell.lost = false
  shell.reconnecting = false
  selection++
  if (entry) {
    fetchStartPage(entry.plugin)
    void onPluginChanged(entry, selection)
  }
}

/**
 * Starts loading the code of the page the menu will open while the system
 * information is still on its way, so the page need not wait for it after.
 * Only the browser's module cache is filled; the router decides as before.
 */
function fetchStartPage(plugin: string): void {
  const target = startEntry(buildMenu(plugin, platform()))
  if (!router || !target) return
  for (const record of router.resolve(`/${target.path}`).matched) {
    // A lazy page is a function that imports it; the pages here are never functional components.
    const load = record.components?.default
    if (typeof load === 'function') void Promise.resolve((load as () => unknown)()).catch(() => undefined)
  }
}

/** The operator chose an entry in the selector. */
export function chooseFromSelector(entry: PluginEntry): void {
  choices++
  provisional = false
  shell.pinned = false
  if (entry.plugin === shell.selected?.plugin) navigateToStart()
  else selectPlugin(entry)
}

function failureToast(err: unknown, delay = 0): void {
  const message = errorMessage(err)
  if (message === undefined) return
  const plugin = shell.selected ? i18n.global.t(shell.selected.name) : ''
  const show = () =>
    message === 'plugin not found'
      ? toast(i18n.global.t('common.pluginNotFound', { plugin }), 'error', 'pluginnotfound')
      : toast(message, 'error', message)
  if (delay) setTimeout(show, delay)
  else show()
}

/**
 * System information, menu and capability of a newly selected plugin; with
 * `again`, of the selected one that came back (its page stays and is re-mounted).
 */
async function onPluginChanged(entry: PluginEntry, mine: number, again = false): Promise<void> {
  const store = usePageStore()
  const infoPlugin = entry.plugin === 'toolbench' && shell.names.includes('osrefinement') ? 'osrefinement' : entry.plugin
  try {
    const body = await plugins.systeminfo(infoPlugin)
    if (mine !== selection) return
    const info = body?.result as SystemInfo | undefined
    // Another plugin's summary must not stay in the header as if it were this one's.
    if (!info && !again) shell.systemInfo = null
    if (info) {
      shell.systemInfo = info
      store.SET_OS(info.osName)
      store.SET_ARCH(info.arch)
      store.SET_KERNEL(info.osKernel)
      store.SET_PROCESSOR(info.processor)
      if (isLanguage(info.language) && info.language !== store.language) changeLanguage(info.language)
    }
  } catch (err) {
    if (mine !== selection) return
    if (!again) shell.systemInfo = null
    failureToast(err)
  }
  if (again) {
    shell.reconnecting = false
    shell.pageKey++
  }
  if (store.arch === undefined && entry.plugin !== 'toolbench') return
  const delayed = entry.plugin === 'osrefinement' || entry.plugin === 'lockdown'
  setTimeout(() => mine === selection && rebuildMenu(again), delayed ? 100 : 0)
  setTimeout(() => {
    if (mine !== selection || router?.currentRoute.value.path === '/imagemanager-backuprecovery') return
    void queryCapability(entry.plugin, mine)
  }, 300)
}

async function queryCapability(plugin: string, mine: number): Promise<void> {
  const store = usePageStore()
  shell.capabilityAsked = true
  let body: ResultBody | undefined
  try {
    body = await plugins.capability(plugin)
  } catch (err) {
    if (mine === selection) failureToast(err, 1000)
    return
  }
  if (mine !== selection || !body?.result) return
  const member = (body.result as Record<string, { e?: unknown }>)[plugin]
  const entries = (Array.isArray(member?.e) ? member.e : []).filter(
    (e): e is CapabilityEntry => !!e && typeof (e as CapabilityEntry).n === 'string',
  )
  store.SET_FUNCTIONLIST(entries.map((e) => e.n).filter((n) => !BUILTIN_FUNCTIONS.includes(n)))
  store.SET_CAPABILITY(entries)
  reapplySupport()
}

function platform() {
  const store = usePageStore()
  return { os: store.os, arch: store.arch, processor: store.processor }
}

/** Support flags from the stored function list and state (no new queries). */
export function reapplySupport(): void {
  const store = usePageStore()
  if (!shell.selected) return
  applySupport(shell.selected.plugin, shell.menu, store.functionList, platform())
  applyStateSupport(shell.menu, store.stateObject)
}

/** Builds the menu; the page moves to the start entry unless pinned or told to stay. */
function rebuildMenu(stay = false): void {
  if (!shell.selected) return
  shell.menu = buildMenu(shell.selected.plugin, platform())
  reapplySupport()
  if (!shell.pinned && !stay) navigateToStart()
}

/** The shown entry the start-up route names, else the first one shown. */
function startEntry(menu: MenuEntry[]): MenuEntry | undefined {
  const entries = visibleEntries(menu)
  const wanted = readStartupRoute()
  return entries.find((e) => e.path === wanted) ?? entries[0]
}

/** Goes to the menu entry named by the start-up route, else the first one. */
export function navigateToStart(): void {
  const target = startEntry(shell.menu)
  if (!router || !target) return
  startPath = target.path
  usePageStore().SET_ROUTER(target.path)
  if (router.currentRoute.value.path !== `/${target.path}`) void router.push(`/${target.path}`)
}

/** After a language change: relabel (reactive) and, shortly after, reapply the flags. */
export function onLanguageChanged(): void {
  if (!shell.capabilityAsked) return
  setTimeout(reapplySupport, 500)
}
