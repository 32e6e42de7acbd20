import { describe, expect, it } from 'vitest'
import { modeTitle, pickPlan, readPlans, sequenceBody, stepRows } from './sequence'

describe('sequence plans and steps', () => {
  it.each([
    ['continue_on_error', 'Continue On Error'],
    ['sequential', 'Sequential'],
    ['stop', 'Stop'],
    ['', ''],
  ])('mode %j reads %j', (word, title) => {
    expect(modeTitle(word)).toBe(title)
  })

  it('reads plans with their defaults and keeps the stored one only while it exists', () => {
    const plans = readPlans([{ id: 'quick', on_fail: 'continue_on_error' }, { name: 'no id' }, { id: 'burn', name: 'Burn-in' }])
    expect(plans).toEqual([
      { id: 'quick', name: 'quick', mode: 'sequential', onFail: 'continue_on_error' },
      { id: 'burn', name: 'Burn-in', mode: 'sequential', onFail: 'stop' },
    ])
    expect(pickPlan(plans, 'burn')).toBe('burn')
    expect(pickPlan(plans, 'gone')).toBe('quick')
    expect(pickPlan([], 'burn')).toBe('')
  })

  it.each([
    [{ selectedPlan: 'p', timeoutSec: '90', loops: '2' }, { testplan: 'p', timeout_sec: 90, loops: 2 }],
    [{ selectedPlan: 'p', timeoutSec: '-1', loops: 'many' }, { testplan: 'p', timeout_sec: 0, loops: 0 }],
  ])('run of %j sends %j', (params, body) => {
    expect(sequenceBody('p', params)).toEqual(body)
  })

  it('fills step rows with their fallbacks', () => {
    expect(
      stepRows([
        { id: 'cpu', name: 'CPU', state: 'Completed', iteration: 1, pass_count: 1, fail_count: '2', last_result: 'passed', log: '/l/cpu/current.log' },
        { id: 'mem', result: 'failed', pass_count: 'x' },
        {},
      ]),
    ).toEqual([
      { index: 1, name: 'CPU', id: 'cpu', state: 'completed', iteration: 1, pass: 1, fail: 2, lastResult: 'passed', log: '/l/cpu/current.log' },
      { index: 2, name: 'mem', id: 'mem', state: 'pending', iteration: 0, pass: 0, fail: 0, lastResult: 'failed', log: '' },
      { index: 3, name: '-', id: '', state: 'pending', iteration: 0, pass: 0, fail: 0, lastResult: '-', log: '' },
    ])
  })
})
