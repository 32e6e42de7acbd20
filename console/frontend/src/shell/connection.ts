/**
 * What the operator is told about the connection, from the hub's last answer,
 * the plugin list and the selected plugin. The shell (shell.ts) keeps those
 * facts up to date; this only decides what they mean.
 */
import { computed, type ComputedRef } from 'vue'
import type { HubState } from '../store/page'
import { usePageStore } from '../store/page'
import { shell } from './shell'

/** Something is wrong (or just put right) with the way to the selected plugin. */
export type Problem = 'refused' | 'unreachable' | 'pluginGone' | 'reconnecting'

/**
 * The problem to show. Before a plugin was ever selected a missing plugin is
 * the normal start-up wait ("common.waitPlugin"), not a problem.
 */
export function connectionProblem(
  hub: HubState,
  selected: string | undefined,
  connected: readonly string[],
  reconnecting: boolean,
): Problem | undefined {
  if (hub === 'refused' || hub === 'unreachable') return hub
  if (hub !== 'up' || selected === undefined) return undefined
  if (!connected.includes(selected)) return 'pluginGone'
  return reconnecting ? 'reconnecting' : undefined
}

export interface Connection {
  problem: ComputedRef<Problem | undefined>
  /** The selected plugin's page and menu are greyed: they would ask in vain. */
  offline: ComputedRef<boolean>
}

export function useConnection(): Connection {
  const store = usePageStore()
  const problem = computed(() =>
    connectionProblem(store.hubState, shell.selected?.plugin, store.connectedPlugins, shell.reconnecting),
  )
  const offline = computed(() => shell.selected !== null && problem.value !== undefined)
  return { problem, offline }
}
