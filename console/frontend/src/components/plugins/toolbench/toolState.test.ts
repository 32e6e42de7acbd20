import { describe, expect, it } from 'vitest'
import { accepted, outcomeOf } from './api'
import { fileName, logPath, messageOf, resultWord, stateWord } from './toolState'

describe('tool state answers', () => {
  it.each([
    ['the result status 202', { result: { status: 202, state: 'running' } }, true],
    ['the result status 200', { result: { status: 200 } }, true],
    ['a refusal inside the result', { result: { status: 409, state: 'running' } }, false],
    ['the answer status when the result has none', { status: 200, result: { state: 'idle' } }, true],
    ['the result status before the answer status', { status: 200, result: { status: 400 } }, false],
    ['no status at all', { result: { state: 'idle' } }, false],
    ['no result', { status: 200 }, false],
    ['no answer', undefined, false],
  ])('%s: accepted is %j', (_name, body, yes) => {
    expect(accepted(outcomeOf(body))).toBe(yes)
  })

  it.each([
    [{}, 'idle', 'none', '', '-'],
    [{ state: ' RUNNING ', result: 'Passed', message: '  ' }, 'running', 'passed', '', '-'],
    [{ log_archive: '', log: '/logs/R1/current.log', message: 'ok' }, 'idle', 'none', '/logs/R1/current.log', 'ok'],
    [{ log_archive: '/logs/h/000001-cpu.tar.zst', log: '/logs/R1/current.log' }, 'idle', 'none', '/logs/h/000001-cpu.tar.zst', '-'],
    [{ state: 7, result: null, log: 3 }, 'idle', 'none', '', '-'],
  ])('%j reads as %s / %s, log %j, message %j', (s, state, result, log, message) => {
    expect([stateWord(s), resultWord(s), logPath(s), messageOf(s)]).toEqual([state, result, log, message])
  })

  it.each([
    ['/a/b/000001-cpu_stress.tar.zst', '000001-cpu_stress.tar.zst'],
    ['/a/b/', 'b'],
    ['', ''],
  ])('the file name of %j is %j', (path, name) => {
    expect(fileName(path)).toBe(name)
  })
})
