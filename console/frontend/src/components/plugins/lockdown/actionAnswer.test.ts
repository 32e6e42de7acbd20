// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { failureMessage, isSuccess } from './actionAnswer'

describe('answer of a change', () => {
  it.each([
    [{ result: { status: 200 } }, true],
    [{ result: { status: 202 } }, true],
    [{ result: { status: 500, errmsg: 'x' } }, false],
    [{ result: { status: '200' } }, false],
    [{ status: 200 }, false],
    [undefined, false],
  ])('%j succeeded: %s', (body, ok) => {
    expect(isSuccess(body)).toBe(ok)
  })

  it.each([
    [{ result: { status: 500, errmsg: 'no disk' } }, 'no disk'],
    [{ result: { status: 500, errMsg: 'invalid logo' } }, 'invalid logo'],
    [{ result: { status: 500, errmsg: '' } }, undefined],
    [{ result: { status: 500 } }, undefined],
  ])('%j gives the message %j', (body, message) => {
    expect(failureMessage(body)).toBe(message)
  })
})
