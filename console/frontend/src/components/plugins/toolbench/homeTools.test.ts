import { describe, expect, it } from 'vitest'
import { canResetBoots, canRun, canStop, cpuBody, memoryBody, onoffRun, stressSection, STRESS_DEFAULTS } from './homeTools'

const st = (state?: string) => (state === undefined ? {} : { state })

describe('Home run bodies', () => {
  it.each([
    [{ cpu_count: '4', duration: '30' }, { cpu_count: 4, duration: 30 }],
    [{ cpu_count: 'abc', duration: '' }, { cpu_count: 1, duration: 0 }],
    [{ cpu_count: '0', duration: '-5' }, { cpu_count: 1, duration: 0 }],
    [{ cpu_count: '2.5', duration: '1e3' }, { cpu_count: 1, duration: 0 }],
    [{ cpu_count: ' 3 ', duration: ' 7' }, { cpu_count: 3, duration: 7 }],
  ])('CPU stress %j sends %j', (params, body) => {
    expect(cpuBody(params)).toEqual(body)
  })

  it.each([
    [{ size: '', loops: '2' }, { size: '500M', loops: 2 }],
    [{ size: '  ', loops: 'x' }, { size: '500M', loops: 1 }],
    [{ size: ' 2G ', loops: '0' }, { size: '2G', loops: 0 }],
  ])('memory stress %j sends %j', (params, body) => {
    expect(memoryBody(params)).toEqual(body)
  })

  it.each([
    ['unticked: nothing happens', { delay: '60', allowPowerOff: false }, st('idle'), 'ignore'],
    ['a delay below 30 opens the settings', { delay: '20', allowPowerOff: true }, st('idle'), 'settings'],
    ['a delay that is not a number opens the settings', { delay: '3O', allowPowerOff: true }, st(), 'settings'],
    ['already running opens the settings', { delay: '60', allowPowerOff: true }, st('running'), 'settings'],
    ['30 is sent as a number', { delay: '30', allowPowerOff: true }, st('stopped'), { poweroff_delay_sec: 30 }],
  ])('on/off Run: %s', (_name, params, state, expected) => {
    expect(onoffRun(state, false, params)).toEqual(expected)
  })

  it('keeps what a stress run sent as texts, leaving the other tool alone', () => {
    const next = stressSection(STRESS_DEFAULTS, 'cpu_stress', { cpu_count: 1, duration: 5 })
    expect(next).toEqual({ cpu_stress: { cpu_count: '1', duration: '5' }, memory_stress: STRESS_DEFAULTS.memory_stress })
  })
})

describe('Home button rules', () => {
  // state, busy, run, stop (stress), stop (on/off), reset
  it.each([
    [undefined, false, true, false, false, true],
    ['idle', false, true, false, false, true],
    [' Running ', false, false, true, true, false],
    ['stopping', false, false, true, true, false],
    ['bypassed', false, true, false, true, false],
    ['completed', false, true, false, false, true],
    ['running', true, false, false, false, false],
    ['idle', true, false, false, false, false],
  ])('state %j busy %j', (state, busy, run, stop, onoffStop, reset) => {
    const s = st(state)
    expect(canRun(s, busy)).toBe(run)
    expect(canStop('cpu_stress', s, busy)).toBe(stop)
    expect(canStop('onoff_test', s, busy)).toBe(onoffStop)
    expect(canResetBoots(s, busy)).toBe(reset)
  })
})
