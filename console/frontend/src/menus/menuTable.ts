/**
 * Side-menu tables: which pages each plugin offers on which platform, and
 * which of them the plugin's functions make usable. Pure functions; the side
 * menu component draws the result.
 */

export interface MenuEntry {
  /** A message key, or a fixed text when `fixed` is set. */
  name: string
  fixed?: boolean
  path: string
  icon: string
  /** False draws the entry greyed (an unsupported fixed "Energy" is hidden). */
  support: boolean
}

export interface Platform {
  os?: string
  arch?: string
  processor?: string
}

const has = (text: string | undefined, part: string) => (text ?? '').includes(part)
const entry = (name: string, path: string, icon: string, support: boolean, fixed = false): MenuEntry =>
  fixed ? { name, fixed, path, icon, support } : { name, path, icon, support }

const info = (area: string) => entry('menu.info', `${area}-information`, 'InfoFilled', true)

function osrefinementMenu({ os, arch, processor }: Platform): MenuEntry[] {
  const general = entry('osrefinement.menu.general', 'osrefinement-setting', 'Setting', false)
  // NXP boards keep General Settings too: their fast start-up, display setups
  // and serial ports are set there and nowhere else.
  if (arch === 'aarch64' && has(os, 'NXP'))
    return [info('osrefinement'), general, entry('Energy', 'osrefinement-energy', 'Lightning', true, true)]
  if (arch === 'aarch64' || (os === 'Ubuntu' && has(processor, 'NVIDIA'))) return [info('osrefinement'), general]
  if (os === 'Ubuntu')
    return [
      info('osrefinement'),
      general,
      entry('osrefinement.menu.softrealtime', 'osrefinement-softrealtime', 'Timer', false),
      entry('Energy', 'osrefinement-energy', 'Lightning', false, true),
    ]
  return [
    info('osrefinement'),
    general,
    entry('osrefinement.menu.kiosk', 'osrefinement-kiosk', 'Monitor', false),
    entry('osrefinement.menu.energy', 'osrefinement-energy', 'Lightning', false),
    entry('osrefinement.menu.wifiAccess', 'osrefinement-wifi', 'Connection', true),
  ]
}

function lockdownMenu({ os, arch, processor }: Platform): MenuEntry[] {
  const startup = (name = 'lockdown.menu.startup') => entry(name, 'lockdown-startup', 'SwitchButton', false)
  const keyboard = entry('lockdown.menu.Keyboard', 'lockdown-keyboard', 'Grid', false)
  if (arch === 'aarch64' && has(processor, 'NVIDIA')) return [info('lockdown'), startup(), keyboard]
  if (arch === 'aarch64') return [info('lockdown'), startup()]
  return [
    info('lockdown'),
    startup(os === 'Windows' ? 'lockdown.menu.unifiedwriteWin' : 'lockdown.menu.startup'),
    entry('lockdown.menu.unifiedwrite', 'lockdown-unifiedwrite', 'Lock', false),
    keyboard,
    entry(
      has(os, 'Ubuntu') ? 'lockdown.menu.poweroff' : 'lockdown.menu.embeddedlogon',
      'lockdown-embeddedlogon',
      'TurnOff',
      false,
    ),
  ]
}

const TOOLBENCH_MENU: MenuEntry[] = [
  entry('toolbench.menu.home', 'toolbench-home', 'HomeFilled', true),
  entry('toolbench.menu.generic', 'toolbench-generic', 'Tools', true),
  entry('toolbench.menu.sequence', 'toolbench-sequence', 'List', true),
  entry('toolbench.menu.logs', 'toolbench-logs', 'Document', true),
]

// The two areas whose plugins are not part of this system keep plain menus.
const IMAGEMANAGER_MENU: MenuEntry[] = [
  entry('imagemanager.menu.information', 'imagemanager-information', 'InfoFilled', true),
  entry('imagemanager.menu.backuprecovery', 'imagemanager-backuprecovery', 'RefreshLeft', true),
  entry('imagemanager.menu.usb', 'imagemanager-usb', 'Upload', true),
]
const SECURITYDIAGNOSIS_MENU: MenuEntry[] = [
  entry('securitydiagnosis.menu.information', 'securitydiagnosis-information', 'InfoFilled', true),
  entry('securitydiagnosis.menu.asr', 'securitydiagnosis-asr', 'Aim', true),
  entry('securitydiagnosis.menu.bitlocker', 'securitydiagnosis-bitlocker', 'Key', true),
  entry('securitydiagnosis.menu.configurator', 'securitydiagnosis-configurator', 'Operation', true),
]

/** The side menu of a plugin on a platform, with the initial support flags. */
export function buildMenu(plugin: string, platform: Platform): MenuEntry[] {
  switch (plugin) {
    case 'osrefinement':
      return osrefinementMenu(platform)
    case 'lockdown':
      return lockdownMenu(platform)
    case 'toolbench':
      return TOOLBENCH_MENU.map((e) => ({ ...e }))
    case 'imagemanager':
      return IMAGEMANAGER_MENU.map((e) => ({ ...e }))
    case 'securitydiagnosis':
      return SECURITYDIAGNOSIS_MENU.map((e) => ({ ...e }))
    default:
      return []
  }
}

/** Marks entries usable from the plugin's function names; only entries the menu holds. */
export function applySupport(
  plugin: string,
  menu: MenuEntry[],
  functions: readonly string[],
  { os, arch, processor }: Platform,
): void {
  const any = (...names: string[]) => names.some((n) => functions.includes(n))
  const mark = (path: string, when: boolean) => {
    if (!when) return
    for (const e of menu) if (e.path === path) e.support = true
  }
  if (plugin === 'osrefinement') {
    mark('osrefinement-setting', any('notification', 'faststartup', 'displaymanager'))
    if (os === 'Ubuntu') {
      mark('osrefinement-softrealtime', any('realtime'))
      mark('osrefinement-energy', any('powersaving') && !has(processor, 'NVIDIA'))
    } else {
      mark('osrefinement-kiosk', any('kiosk'))
      mark('osrefinement-energy', any('powersaving'))
    }
  } else if (plugin === 'lockdown' && os !== 'Windows') {
    mark('lockdown-startup', any('automaticlogon', 'bootoption', 'shelllauncher'))
    mark('lockdown-unifiedwrite', any('unifiedwritefilter'))
    mark('lockdown-keyboard', any('keyboardfilter'))
    mark('lockdown-embeddedlogon', any('bootoption') && !(arch === 'aarch64' && !has(processor, 'NVIDIA')))
  }
}

/** A state result that holds `lockdownfeature` makes the start-up entry usable. */
export function applyStateSupport(menu: MenuEntry[], state: Record<string, unknown>): void {
  if (state && typeof state.lockdownfeature === 'object' && state.lockdownfeature !== null)
    for (const e of menu) if (e.path === 'lockdown-startup') e.support = true
}

/** Entries the menu shows: an unsupported fixed "Energy" is hidden. */
export function visibleEntries(menu: MenuEntry[]): MenuEntry[] {
  return menu.filter((e) => e.support || !(e.fixed && e.name === 'Energy'))
}
