/**
 * The shell's controller: plugin list loading and selection, system
 * information, capability and the side menu. Components draw `shell`; the
 * timings follow what the operator expects to see while the suite starts.
 */
import { reactive } from 'vue'
import type { Router } from 'vue-router'
import { plugins, type ResultBody } from '../api/catalogue'
import { errorMessage } from '../api/http'
import { usePageStore, type CapabilityEntry } from '../store/page'
import { readStartupRoute } from '../store/settings'
import { applyStateSupport, applySupport, buildMenu, visibleEntries, type MenuEntry } from '../menus/menuTable'
import { pickPlugin, pluginEntries, type PluginEntry } from './pluginTable'
import type { SystemInfo, VersionInfo } from './systemInfo'
import { toast } from '../notices/toasts'
import { i18n, isLanguage } from '../i18n'
import { changeLanguage } from './language'
import { openEventSocket } from './eventSocket'

export const RETRY_MS = 5000
export const SECOND_LOAD_MS = 1300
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
})

let router: Router | undefined
let retryTimer: ReturnType<typeof setTimeout> | undefined
/** Bumped on each selection so late answers for an older one are dropped. */
let selection = 0
/** Bumped on each choice in the selector: a list answer that was already on
 *  its way must not overrule what the operator chose meanwhile. */
let choices = 0

export function setRouter(r: Router): void {
  router = r
}

function retryLater(): void {
  if (retryTimer !== undefined) return
  retryTimer = setTimeout(() => {
    retryTimer = undefined
    void loadPluginList()
  }, RETRY_MS)
}

/** One load of the plugin list (see `loadPluginListTwice` for start-up). */
export async function loadPluginList(): Promise<void> {
  const choicesBefore = choices
  let body
  try {
    body = await plugins.list()
  } catch {
    body = undefined
  }
  if (!body || !Array.isArray(body.plugins)) {
    retryLater()
    return
  }
  shell.names = body.plugins.filter((n): n is string => typeof n === 'string')
  shell.entries = pluginEntries(shell.names)
  if (shell.entries.length === 0) {
    selectPlugin(null)
    retryLater()
    return
  }
  if (!shell.pinned && choices === choicesBefore) selectPlugin(pickPlugin(shell.entries, readStartupRoute()) ?? null)
  openEventSocket()
}

export function loadPluginListTwice(): void {
  void loadPluginList()
  setTimeout(() => void loadPluginList(), SECOND_LOAD_MS)
}

/** Selects a plugin; a different one starts the system information and menu steps. */
export function selectPlugin(entry: PluginEntry | null): void {
  if (entry?.plugin === shell.selected?.plugin) return
  shell.selected = entry
  shell.menu = []
  shell.capabilityAsked = false
  selection++
  if (entry) void onPluginChanged(entry, selection)
}

/** The operator chose an entry in the selector. */
export function chooseFromSelector(entry: PluginEntry): void {
  choices++
  shell.pinned = false
  if (entry.plugin === shell.selected?.plugin) navigateToStart()
  else selectPlugin(entry)
}

function failureToast(err: unknown, delay = 0): void {
  const message = errorMessage(err)
  if (message === undefined) return
  const show = () =>
    message === 'plugin not found'
      ? toast(i18n.global.t('common.pluginNotFound'), 'error', 'pluginnotfound')
      : toast(message, 'error', message)
  if (delay) setTimeout(show, delay)
  else show()
}

async function onPluginChanged(entry: PluginEntry, mine: number): Promise<void> {
  const store = usePageStore()
  const infoPlugin = entry.plugin === 'toolbench' && shell.names.includes('osrefinement') ? 'osrefinement' : entry.plugin
  try {
    const body = await plugins.systeminfo(infoPlugin)
    if (mine !== selection) return
    const info = body?.result as SystemInfo | undefined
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
    failureToast(err)
  }
  if (store.arch === undefined && entry.plugin !== 'toolbench') return
  const delayed = entry.plugin === 'osrefinement' || entry.plugin === 'lockdown'
  setTimeout(() => mine === selection && rebuildMenu(), delayed ? 100 : 0)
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

function rebuildMenu(): void {
  if (!shell.selected) return
  shell.menu = buildMenu(shell.selected.plugin, platform())
  reapplySupport()
  if (!shell.pinned) navigateToStart()
}

/** Goes to the menu entry named by the start-up route, else the first one. */
export function navigateToStart(): void {
  const entries = visibleEntries(shell.menu)
  if (!router || entries.length === 0) return
  const wanted = readStartupRoute()
  const target = entries.find((e) => e.path === wanted) ?? entries[0]
  usePageStore().SET_ROUTER(target.path)
  if (router.currentRoute.value.path !== `/${target.path}`) void router.push(`/${target.path}`)
}

/** After a language change: relabel (reactive) and, shortly after, reapply the flags. */
export function onLanguageChanged(): void {
  if (!shell.capabilityAsked) return
  setTimeout(reapplySupport, 500)
}
