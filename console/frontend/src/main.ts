import { createApp } from 'vue'
import { createPinia } from 'pinia'
import 'element-plus/dist/index.css'
import 'element-plus/theme-chalk/dark/css-vars.css'
import './styles.css'
import App from './App.vue'
import { i18n } from './i18n'
import { createShellRouter } from './router'
import { takeFragmentSettings } from './bridge/host'
import { setOwnerReader } from './api/http'
import { usePageStore } from './store/page'
import { setRouter } from './shell/shell'
import { startPage } from './shell/startup'

// The hub-served address carries the access token in its fragment; take it
// out before the router reads the fragment as a route.
takeFragmentSettings()

const app = createApp(App)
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
