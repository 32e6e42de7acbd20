/**
 * The hub's event socket: opened after the first good plugin list. Each text
 * it sends becomes an "OnMessage" window message. When an open socket closes
 * (the hub stopped), `onLost` is told at once and the next good plugin list
 * opens it again; a socket that never opened is not retried.
 */
import { hubToken, DEFAULT_EVENT_PORT } from '../bridge/host'
import { postToHost } from './windowMessages'

/** Set while a socket is opening or open, or after one failed to open. */
let opened = false
let eventPort = DEFAULT_EVENT_PORT

/** The port the interface configuration names for the hub's sockets. */
export function setEventPort(port: number): void {
  eventPort = port
}

export function openEventSocket(onLost?: () => void): void {
  if (opened) return
  opened = true
  void hubToken()
    .catch(() => '')
    .then((token) => {
      const query = token ? `?token=${encodeURIComponent(token)}` : ''
      let ws: WebSocket
      try {
        ws = new WebSocket(`ws://localhost:${eventPort}/local_frontend${query}`)
      } catch {
        return
      }
      let wasOpen = false
      ws.onopen = () => {
        wasOpen = true
        ws.send('portal send info')
        postToHost({ type: 'OnOpenWS', value: 'Connected' })
      }
      ws.onmessage = (e: MessageEvent) => {
        try {
          postToHost({ type: 'OnMessage', value: JSON.parse(String(e.data)) })
        } catch {
          // Only JSON messages mean anything to the page.
        }
      }
      ws.onclose = () => {
        if (!wasOpen) return
        opened = false
        onLost?.()
      }
    })
}
