/** The hub's HTTP port until the interface configuration says otherwise. */
export const DEFAULT_HTTP_PORT = 18911

/** What the console host answers when the interface configuration is missing. */
export const NO_CONFIG_ANSWER = 'file not found!'

/**
 * Reads the hub's HTTP port out of the interface configuration text that the
 * console host's `ServerConfig` returns.
 *
 * Returns `undefined` when the text says nothing about the port (the file is
 * missing or has no "http_port: "), so the caller keeps its port and stays quiet;
 * returns the default port when the key is there but its value is not a number.
 */
export function parseHttpPort(text: string): number | undefined {
  if (text === NO_CONFIG_ANSWER) return undefined
  const key = 'http_port: '
  const at = text.indexOf(key)
  if (at < 0) return undefined
  let rest = text.slice(at + key.length)
  rest = rest.split('\r')[0]
  const piece = rest.split(' ')[0].trim()
  if (!/^\d+$/.test(piece)) return DEFAULT_HTTP_PORT
  const port = Number(piece)
  return port > 0 && port < 65536 ? port : DEFAULT_HTTP_PORT
}
