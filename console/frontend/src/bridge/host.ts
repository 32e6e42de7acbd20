/**
 * The one door to the console host. In the console window the host offers
 * `window.kestrum`: `call(method, ...args)` (a Promise of the bound method's
 * result), `emit(event, ...values)` and `quit()`. When the hub serves the page
 * to a plain browser there is no such object, and each operation falls back
 * to what a browser can do. Pages call this module only, never the host object.
 */

interface HostObject {
  call(method: string, ...args: unknown[]): Promise<unknown>
  emit(event: string, ...values: unknown[]): void
  quit(): void
}

const EULA_KEY = 'kestrum.eula'
const TOKEN_KEY = 'kestrum.hubToken'
const EVENT_PORT_KEY = 'kestrum.eventPort'
/** The hub's event socket port when nothing better is known. */
export const DEFAULT_EVENT_PORT = 18912

function hostObject(): HostObject | undefined {
  return (window as unknown as { kestrum?: HostObject }).kestrum
}

function call<T>(name: string, ...args: unknown[]): Promise<T> {
  const host = hostObject()
  if (!host) return Promise.reject(new Error(`host method ${name} is missing`))
  return host.call(name, ...args) as Promise<T>
}

/** True inside the console window, false in a browser served by the hub. */
export function inConsoleWindow(): boolean {
  return hostObject() !== undefined
}

/**
 * Values handed over in the address fragment by whoever printed the address
 * ("#token=…&ws=…", the bare token, or "#/route?token=…"). They are taken out
 * before the router reads the fragment and kept for this tab, so a reload
 * still works and the token does not linger in the address bar or history.
 */
export function takeFragmentSettings(loc: Location = window.location): void {
  const raw = loc.hash.replace(/^#/, '')
  let route = '/'
  let params: URLSearchParams
  if (raw === '') return
  if (raw.startsWith('/')) {
    const q = raw.indexOf('?')
    if (q < 0) return
    params = new URLSearchParams(raw.slice(q + 1))
    if (!params.has('token') && !params.has('ws')) return
    route = raw.slice(0, q)
  } else {
    params = new URLSearchParams(raw)
  }
  const token = params.get('token') ?? (raw.includes('=') || raw.startsWith('/') ? null : decodeURIComponent(raw))
  if (token) sessionStorage.setItem(TOKEN_KEY, token)
  const ws = params.get('ws')
  if (ws && /^\d+$/.test(ws)) sessionStorage.setItem(EVENT_PORT_KEY, ws)
  history.replaceState(history.state, '', loc.pathname + loc.search + '#' + route)
}

/**
 * The interface configuration text; in a browser, built from the page's own
 * address (the hub that served the page also takes its event socket there,
 * unless the address named another port with "ws=").
 */
export function serverConfig(): Promise<string> {
  if (inConsoleWindow()) return call<string>('ServerConfig')
  const port = window.location.port || (window.location.protocol === 'https:' ? '443' : '80')
  const ws = sessionStorage.getItem(EVENT_PORT_KEY) ?? port
  return Promise.resolve(`---\nnetwork:\n    http_port: ${port}\n    websocket_port: ${ws}\n`)
}

/** The hub's access token ("" when none is known). */
export async function hubToken(): Promise<string> {
  if (inConsoleWindow()) return String((await call<string>('HubToken')) ?? '').trim()
  return sessionStorage.getItem(TOKEN_KEY) ?? ''
}

export function getVersion(): Promise<string> {
  if (inConsoleWindow()) return call<string>('GetVersion')
  return Promise.resolve(`Version: ${__APP_VERSION__} Build: ${__APP_BUILD__} VersionType: release`)
}

export async function isEulaExisted(): Promise<boolean> {
  if (inConsoleWindow()) return Boolean(await call<boolean>('IsEulaExisted'))
  return localStorage.getItem(EULA_KEY) !== null
}

export async function writeEula(): Promise<void> {
  if (inConsoleWindow()) {
    await call('WriteEula')
    return
  }
  localStorage.setItem(EULA_KEY, JSON.stringify({ acceptedAt: Date.now() }))
}

export function writeLog(text: string): Promise<unknown> {
  if (inConsoleWindow()) return call('WriteLog', text)
  console.log(text)
  return Promise.resolve()
}

/** Tells the host the page language (it titles its own dialogs by it). */
export function sendTranslationSetting(code: string): void {
  hostObject()?.emit('sendTranslationSetting', code)
}

/** Ends the console (the window), or closes the tab in a browser. */
export function quit(): void {
  const host = hostObject()
  if (host) host.quit()
  else window.close()
}

export function openBrowser(address: string): Promise<unknown> {
  if (inConsoleWindow()) return call('OpenBrowser', address)
  window.open(address, '_blank', 'noopener')
  return Promise.resolve()
}

/** The file and folder pick dialogs of the host. */
export type DialogName =
  | 'OpenUbuntuJSONDialog'
  | 'OpenImageDialog'
  | 'OpenAllFileDialog'
  | 'OpenWinWIMDialog'
  | 'OpenWinEXEDialog'
  | 'OpenWinFolderDialog'

/** Whether pick dialogs exist; in a browser pages show a path text field instead. */
export function hasFileDialogs(): boolean {
  return inConsoleWindow()
}

export async function openDialog(name: DialogName): Promise<string> {
  if (!inConsoleWindow()) return ''
  return String((await call<string>(name, '')) ?? '')
}
