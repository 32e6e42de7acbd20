/**
 * Hash routes: the layout at "/", every feature page a child loaded on first
 * use, and a not-found page for any other address.
 */
import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'
// Every address draws the layout first: it comes with the first scripts
// instead of being asked for once they have run.
import AppLayout from '../components/admin/AppLayout.vue'

const Placeholder = () => import('../components/component/PageTitle.vue')

/** path, route name, title key; pages not built yet show only their title. */
const PAGES: [string, string, string][] = [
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
    component: AppLayout,
    children: [
      {
        path: 'osrefinement-information',
        name: 'OSinformation',
        component: () => import('../components/plugins/osrefinement/OsInformation.vue'),
      },
      {
        path: 'osrefinement-setting',
        name: 'setting',
        component: () => import('../components/plugins/osrefinement/GeneralSetting.vue'),
      },
      {
        path: 'journal-history',
        name: 'journal-history',
        component: () => import('../components/plugins/journal/ChangeHistory.vue'),
      },
      { path: 'osrefinement-kiosk', name: 'kiosk', component: () => import('../components/plugins/osrefinement/KioskPage.vue') },
      {
        path: 'osrefinement-softrealtime',
        name: 'softrealtime',
        component: () => import('../components/plugins/osrefinement/SoftRealtime.vue'),
      },
      { path: 'osrefinement-energy', name: 'Energy', component: () => import('../components/plugins/osrefinement/EnergyPage.vue') },
      { path: 'osrefinement-wifi', name: 'WiFi', component: () => import('../components/plugins/osrefinement/WifiPage.vue') },
      {
        path: 'lockdown-information',
        name: 'lockdown-information',
        component: () => import('../components/plugins/lockdown/LockdownInformation.vue'),
      },
      {
        path: 'lockdown-startup',
        name: 'startup',
        component: () => import('../components/plugins/lockdown/LockdownStartup.vue'),
      },
      {
        path: 'lockdown-unifiedwrite',
        name: 'unifiedwrite',
        component: () => import('../components/plugins/lockdown/UnifiedWriteFilter.vue'),
      },
      {
        path: 'lockdown-keyboard',
        name: 'keyboard',
        component: () => import('../components/plugins/lockdown/KeyboardFilter.vue'),
      },
      {
        path: 'lockdown-embeddedlogon',
        name: 'embeddedlogon',
        component: () => import('../components/plugins/lockdown/ShutdownSettings.vue'),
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
      // Any other address keeps the layout, says so and offers the way back.
      { path: ':unknown(.*)+', name: 'not-found', component: () => import('../components/admin/NotFound.vue') },
    ],
  },
]

export function createShellRouter() {
  return createRouter({ history: createWebHashHistory(), routes })
}
