/** Hash routes: the layout at "/", every feature page a child loaded on first use. */
import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'

const Placeholder = () => import('../components/component/PageTitle.vue')

/** path, route name, title key; pages not built yet show only their title. */
const PAGES: [string, string, string][] = [
  ['osrefinement-setting', 'setting', 'osrefinement.menu.general'],
  ['osrefinement-kiosk', 'kiosk', 'osrefinement.menu.kiosk'],
  ['osrefinement-softrealtime', 'softrealtime', 'osrefinement.menu.softrealtime'],
  ['osrefinement-energy', 'Energy', 'osrefinement.menu.energy'],
  ['osrefinement-wifi', 'WiFi', 'osrefinement.menu.wifiAccess'],
  ['lockdown-startup', 'startup', 'lockdown.menu.startup'],
  ['lockdown-unifiedwrite', 'unifiedwrite', 'lockdown.menu.unifiedwrite'],
  ['lockdown-keyboard', 'keyboard', 'lockdown.menu.Keyboard'],
  ['lockdown-embeddedlogon', 'embeddedlogon', 'lockdown.menu.poweroff'],
  ['imagemanager-information', 'information', 'imagemanager.menu.information'],
  ['imagemanager-backuprecovery', 'backuprecovery', 'imagemanager.menu.backuprecovery'],
  ['imagemanager-usb', 'usb', 'imagemanager.menu.usb'],
  ['securitydiagnosis-information', 'securitydiagnosis', 'securitydiagnosis.menu.information'],
  ['securitydiagnosis-asr', 'asr', 'securitydiagnosis.menu.asr'],
  ['securitydiagnosis-bitlocker', 'bitlocker', 'securitydiagnosis.menu.bitlocker'],
  ['securitydiagnosis-configurator', 'configurator', 'securitydiagnosis.menu.configurator'],
]

export const routes: RouteRecordRaw[] = [
  {
    path: '/',
    component: () => import('../components/admin/AppLayout.vue'),
    children: [
      {
        path: 'osrefinement-information',
        name: 'OSinformation',
        component: () => import('../components/plugins/osrefinement/OsInformation.vue'),
      },
      {
        path: 'lockdown-information',
        name: 'lockdown-information',
        component: () => import('../components/plugins/lockdown/LockdownInformation.vue'),
      },
      {
        path: 'toolbench-home',
        name: 'toolbench-home',
        component: () => import('../components/plugins/toolbench/ToolbenchHome.vue'),
      },
      {
        path: 'toolbench-generic',
        name: 'toolbench-generic',
        component: () => import('../components/plugins/toolbench/ToolbenchGeneric.vue'),
      },
      {
        path: 'toolbench-sequence',
        name: 'toolbench-sequence',
        component: () => import('../components/plugins/toolbench/ToolbenchSequence.vue'),
      },
      {
        path: 'toolbench-logs',
        name: 'toolbench-logs',
        component: () => import('../components/plugins/toolbench/ToolbenchLogs.vue'),
      },
      ...PAGES.map(([path, name, title]) => ({ path, name, component: Placeholder, meta: { title } })),
    ],
  },
]

export function createShellRouter() {
  return createRouter({ history: createWebHashHistory(), routes })
}
