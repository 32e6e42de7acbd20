/**
 * The hub's event socket: opened once per page load after the first good
 * plugin list, never reopened. Each text it sends becomes an "OnMessage"
 * window message.
 */
import { hubToken, DEFAULT_EVENT_PORT } from '../bridge/host'
import { postToHost } from './windowMessages'

let opened = false
let eventPort = DEFAULT_EVENT_PORT

/** The port the interface configuration names for the hub's sockets. */
export function setEventPort(port: number): void {
  eventPort = port
}

export function openEventSocket(): void {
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
      ws.onopen = () => {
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
    })
}
