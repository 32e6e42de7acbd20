import { createApp } from 'vue'
import { createPinia } from 'pinia'
import 'element-plus/dist/index.css'
import 'element-plus/theme-chalk/dark/css-vars.css'
import './styles.css'
import App from './App.vue'
import { i18n } from './i18n'
import { createShellRouter } from './router'
import { takeFragmentSettings, writeLog } from './bridge/host'
import { setOwnerReader } from './api/http'
import { usePageStore } from './store/page'
import { setRouter } from './shell/shell'
import { startPage } from './shell/startup'

// The hub-served address carries the access token in its fragment; take it
// out before the router reads the fragment as a route.
takeFragmentSettings()

// Page faults go to the host's log (app.log in the console window), where an
// operator's report can be read.
const logFault = (what: string, err: unknown) =>
  void writeLog(`[page ${what}] ${err instanceof Error ? `${err.message}\n${err.stack ?? ''}` : String(err)}`).catch(
    () => undefined,
  )
window.addEventListener('error', (e) => logFault('error', e.error ?? e.message))
window.addEventListener('unhandledrejection', (e) => logFault('rejection', e.reason))

const app = createApp(App)
app.config.errorHandler = (err) => logFault('error', err)
const pinia = createPinia()
app.use(pinia)
app.use(i18n)
const router = createShellRouter()
app.use(router)
setRouter(router)
const store = usePageStore()
setOwnerReader(() => store.owner)
// The store's `router` follows the page shown, however it was reached.
router.afterEach((to) => store.SET_ROUTER(to.path.replace(/^\//, '')))
app.mount('#app')
void startPage()
