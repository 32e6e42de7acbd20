/** The feature areas ("plugins") the shell offers, in their fixed order. */

export interface PluginEntry {
  /** Message key of the display name ("plugins." + plugin name). */
  name: string
  plugin: string
  icon: string
  order: number
}

export const PLUGIN_TABLE: readonly PluginEntry[] = [
  { order: 1, plugin: 'imagemanager', name: 'plugins.imagemanager', icon: 'Files' },
  { order: 2, plugin: 'lockdown', name: 'plugins.lockdown', icon: 'Lock' },
  { order: 3, plugin: 'osrefinement', name: 'plugins.osrefinement', icon: 'Setting' },
  { order: 4, plugin: 'securitydiagnosis', name: 'plugins.securitydiagnosis', icon: 'Aim' },
  { order: 5, plugin: 'toolbench', name: 'plugins.toolbench', icon: 'Tools' },
]

/** The entries for the connected names among the five, sorted by order. */
export function pluginEntries(names: readonly unknown[]): PluginEntry[] {
  return PLUGIN_TABLE.filter((e) => names.includes(e.plugin))
}

/** The entry whose plugin name begins the start-up route, else the first. */
export function pickPlugin(entries: readonly PluginEntry[], startupRoute: string): PluginEntry | undefined {
  return entries.find((e) => startupRoute !== '' && startupRoute.startsWith(e.plugin)) ?? entries[0]
}
