import { describe, expect, it } from 'vitest'
import { DEFAULT_HTTP_PORT, parseHttpPort, parseWebsocketPort } from './serverConfig'

describe('parseHttpPort', () => {
  const written = '---\nnetwork:\n    http_port: 18920\n    websocket_port: 18921\n'
  it.each([
    ['the layout the launcher writes', written, 18920],
    ['Windows line ends', '---\r\nnetwork:\r\n    http_port: 18930\r\n', 18930],
    ['a value followed by a comment', 'http_port: 18940 # chosen\n', 18940],
    ['an unindented next line', 'http_port: 18960\nwebsocket_port: 18961\n', 18960],
    ['a value that is not a number', 'http_port: abc\n', DEFAULT_HTTP_PORT],
    ['a port out of range', 'http_port: 70000\n', DEFAULT_HTTP_PORT],
    ['an empty value', 'http_port: \n', DEFAULT_HTTP_PORT],
  ])('%s', (_name, text, port) => {
    expect(parseHttpPort(text)).toBe(port)
  })

  it.each([
    ['the missing-file answer', 'file not found!'],
    ['a text without the key', '---\nnetwork:\n    websocket_port: 18921\n'],
    ['the key without its blank', 'http_port:18950\n'],
  ])('leaves the port alone for %s', (_name, text) => {
    expect(parseHttpPort(text)).toBeUndefined()
  })

  it('reads the WebSocket port, and nothing when it is missing or bad', () => {
    expect(parseWebsocketPort(written)).toBe(18921)
    expect(parseWebsocketPort('http_port: 1\n')).toBeUndefined()
    expect(parseWebsocketPort('websocket_port: x\n')).toBeUndefined()
  })
})
