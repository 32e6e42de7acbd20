/** The hub's HTTP port until the interface configuration says otherwise. */
export const DEFAULT_HTTP_PORT = 18911

/** What the console host answers when the interface configuration is missing. */
export const NO_CONFIG_ANSWER = 'file not found!'

/**
 * Reads the value of one "key: " line out of the interface configuration text
 * that the console host's `ServerConfig` returns.
 *
 * Returns `undefined` when the text says nothing about the key (the file is
 * missing or has no "key: "), so the caller keeps its port and stays quiet;
 * returns `fallback` when the key is there but its value is not a port.
 */
function parsePort(text: string, key: string, fallback: number): number | undefined {
  if (text === NO_CONFIG_ANSWER) return undefined
  const at = text.indexOf(key)
  if (at < 0) return undefined
  // The value ends at the line end or a blank. Cutting at the line feed too
  // keeps an unindented next line from swallowing the number.
  const piece = text.slice(at + key.length).split(/[\r\n]/)[0].split(' ')[0].trim()
  if (!/^\d+$/.test(piece)) return fallback
  const port = Number(piece)
  return port > 0 && port < 65536 ? port : fallback
}

/** The hub's HTTP port from the interface configuration text. */
export function parseHttpPort(text: string): number | undefined {
  return parsePort(text, 'http_port: ', DEFAULT_HTTP_PORT)
}

/** The hub's WebSocket port (where its event socket also listens), if the text names one. */
export function parseWebsocketPort(text: string): number | undefined {
  return parsePort(text, 'websocket_port: ', Number.NaN) || undefined
}
