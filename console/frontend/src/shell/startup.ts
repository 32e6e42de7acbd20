/**
 * Page start: language, port discovery, footer settings, the agreement, then
 * the plugin list and the version line. Also wires the shell's window messages.
 */
import { ref } from 'vue'
import * as host from '../bridge/host'
import { NO_CONFIG_ANSWER, parseHttpPort, parseWebsocketPort, DEFAULT_HTTP_PORT } from '../api/serverConfig'
import { setPort } from '../api/http'
import { pickLanguage } from '../i18n'
import { readSettings } from '../store/settings'
import { usePageStore } from '../store/page'
import { applyTheme, setDocumentLanguage } from './language'
import { onShellMessage, postToHost } from './windowMessages'
import { loadPluginListTwice, onLanguageChanged, shell } from './shell'
import { setEventPort } from './eventSocket'
import { parseVersionLine } from './systemInfo'
import { errorDialog } from '../notices/dialogs'
import { i18n } from '../i18n'

/** The agreement dialog is shown while this is true. */
export const eulaVisible = ref(false)
/** In a browser, the operator declined the agreement: the console shows it is closed. */
export const eulaDeclined = ref(false)

/** Learns the hub's port from the interface configuration. */
export async function discoverPort(): Promise<void> {
  let text: string
  try {
    text = String(await host.serverConfig())
  } catch {
    return
  }
  if (text === NO_CONFIG_ANSWER || !text.includes('http_port: ')) return
  setPort(parseHttpPort(text) ?? DEFAULT_HTTP_PORT)
  const ws = parseWebsocketPort(text)
  if (ws !== undefined) setEventPort(ws)
  postToHost({ getServerConfig: true })
}

function listenToShellMessages(): void {
  const store = usePageStore()
  onShellMessage((msg) => {
    if (msg.getServerConfig && shell.started) loadPluginListTwice()
    if (typeof msg.owner === 'string') store.SET_OWNER(msg.owner)
    if (msg.type === 'OnMessage') {
      const owner = (msg.value as { frontend_owner?: unknown } | null)?.frontend_owner
      if (typeof owner === 'string') store.SET_OWNER(owner)
    }
    if (msg.changeLan) onLanguageChanged()
  })
}

/** Steps after the agreement. */
async function afterAgreement(): Promise<void> {
  shell.started = true
  loadPluginListTwice()
  try {
    shell.version = parseVersionLine(String(await host.getVersion()))
  } catch {
    // The footer then shows no version.
  }
}

async function checkAgreement(): Promise<void> {
  let accepted: boolean
  try {
    accepted = await host.isEulaExisted()
  } catch {
    await errorDialog(i18n.global.t('eula.errCheckEula'))
    return
  }
  if (accepted) await afterAgreement()
  else eulaVisible.value = true
}

/** The agreement dialog's Agree button. */
export async function agree(): Promise<void> {
  try {
    await host.writeEula()
  } catch {
    await errorDialog(i18n.global.t('eula.errCreateEula'))
    return
  }
  let ok: boolean
  try {
    ok = await host.isEulaExisted()
  } catch {
    await errorDialog(i18n.global.t('eula.errCheckEula'))
    return
  }
  if (ok) {
    console.log(' [info] check EULA file ok')
    eulaVisible.value = false
    await afterAgreement()
  } else {
    console.log('[error] check EULA file fail')
  }
}

/**
 * The agreement dialog's Disagree button: ends the console window. A browser
 * will not close a tab the page did not open, so there the page says the
 * console is closed until the agreement is accepted.
 */
export function disagree(): void {
  if (host.inConsoleWindow()) {
    host.quit()
    return
  }
  eulaVisible.value = false
  eulaDeclined.value = true
}

/** The closed page's button: the agreement once more. */
export function readAgreementAgain(): void {
  eulaDeclined.value = false
  eulaVisible.value = true
}

export async function startPage(): Promise<void> {
  const store = usePageStore()
  const settings = readSettings()
  const language = pickLanguage(settings.language, navigator.language)
  store.SET_LAN(language)
  setDocumentLanguage(language)
  listenToShellMessages()
  await discoverPort()
  host.sendTranslationSetting(language)
  applyTheme(settings.theme === 'dark' ? 'dark' : 'light')
  await checkAgreement()
}
