/** The page store: one for the whole page, shared by the shell and the feature pages. */
import { defineStore } from 'pinia'
import { lockdown, osrefinement, type ResultBody } from '../api/catalogue'

export interface CapabilityEntry {
  n: string
  dialog?: unknown
  item?: unknown
  [other: string]: unknown
}

/**
 * How the hub last answered the shell: not asked yet, answering, refusing this
 * console's token (401/403), or not answering at all.
 */
export type HubState = 'unknown' | 'up' | 'refused' | 'unreachable'

export const usePageStore = defineStore('page', {
  state: () => ({
    loading: false,
    os: undefined as string | undefined,
    arch: undefined as string | undefined,
    kernel: undefined as string | undefined,
    processor: undefined as string | undefined,
    router: '',
    functionList: [] as string[],
    capability: [] as CapabilityEntry[],
    stateType: 'all',
    stateObject: {} as Record<string, unknown>,
    language: 'en-US',
    windowsChangeItemList: [] as string[],
    themeMode: 'light' as 'light' | 'dark',
    owner: '',
    hubState: 'unknown' as HubState,
    /** The plugin names the hub's last plugin list gave. */
    connectedPlugins: [] as string[],
  }),
  getters: {
    /**
     * Whether `plugin` can be asked now: the hub answers this console and lists
     * the plugin. Pages stop or grey what needs their plugin while this is false;
     * the shell re-mounts the page when it turns true again.
     */
    isConnected: (state) => (plugin: string) => state.hubState === 'up' && state.connectedPlugins.includes(plugin),
  },
  actions: {
    SET_LOADING(v: boolean) { this.loading = v },
    SET_LAN(v: string) { this.language = v },
    SET_OS(v: string | undefined) { this.os = v },
    SET_ARCH(v: string | undefined) { this.arch = v },
    SET_KERNEL(v: string | undefined) { this.kernel = v },
    SET_PROCESSOR(v: string | undefined) { this.processor = v },
    SET_ROUTER(v: string) { this.router = v },
    SET_FUNCTIONLIST(v: string[]) { this.functionList = v },
    SET_CAPABILITY(v: CapabilityEntry[]) { this.capability = v },
    SET_STATETYPE(v: string) { this.stateType = v },
    SET_STATE(v: Record<string, unknown>) { this.stateObject = v },
    SET_THEME_MODE(v: 'light' | 'dark') { this.themeMode = v },
    SET_OWNER(v: string) { this.owner = v },
    SET_HUB_STATE(v: HubState) { this.hubState = v },
    SET_CONNECTED_PLUGINS(v: string[]) { this.connectedPlugins = v },
    INIT_CHANGE_ITEM_LIST() { this.windowsChangeItemList = [] },
    PUSH_CHANGE_ITEM_LIST(name: string) { this.windowsChangeItemList.push(name) },
    SPLICE_CHANGE_ITEM_LIST(index: number) { this.windowsChangeItemList.splice(index, 1) },

    /** Reads the OS-refinement state for `stateType`, showing the busy overlay when asked. */
    async getOsState(showBusy = true) {
      await this.queryState(osrefinement.getState, showBusy)
    },
    /** Reads the lockdown state for `stateType`, always showing the busy overlay. */
    async getLockState() {
      await this.queryState(lockdown.getState, true)
    },
    async queryState(get: (item: string) => Promise<ResultBody | undefined>, showBusy: boolean) {
      this.SET_LOADING(showBusy)
      try {
        const body = await get(this.stateType)
        if (body?.result) {
          this.SET_STATE(body.result)
          this.SET_STATETYPE('all')
        }
      } catch {
        // A failed query keeps the previous state.
      } finally {
        this.SET_LOADING(false)
      }
    },
  },
})

export type PageStore = ReturnType<typeof usePageStore>
