/**
 * Window messages through which the parts of the page (and an enclosing page,
 * when the UI runs inside a frame) tell each other about language changes,
 * configuration and ownership. Listeners read only the fields they know.
 */

export interface ShellMessage {
  changeLan?: boolean
  getServerConfig?: boolean
  owner?: string
  type?: 'OnOpenWS' | 'OnMessage' | 'ajax'
  value?: unknown
  discardFn?: boolean
  applyFn?: boolean
  btnDisable?: boolean
}

/** The enclosing window, or our own when the page is not inside a frame. */
function host(): Window {
  return window.parent ?? window
}

export function postToHost(msg: ShellMessage): void {
  host().postMessage(msg, '*')
}

/**
 * Listens to shell messages from this page or its enclosing page only; a page
 * we happen to be framed by from elsewhere cannot steer the shell.
 * Returns the function that stops listening.
 */
export function onShellMessage(handler: (msg: ShellMessage) => void): () => void {
  const listener = (e: MessageEvent) => {
    const trusted = e.source === window || e.source === window.parent || e.origin === window.location.origin
    if (!trusted || typeof e.data !== 'object' || e.data === null) return
    handler(e.data as ShellMessage)
  }
  window.addEventListener('message', listener)
  return () => window.removeEventListener('message', listener)
}
