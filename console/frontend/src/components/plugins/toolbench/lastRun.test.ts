import { beforeEach, describe, expect, it } from 'vitest'
import { deepMerge, LAST_RUN_KEY, loadSection, saveSection } from './lastRun'
import { STRESS_DEFAULTS } from './homeTools'

beforeEach(() => localStorage.clear())

describe('last run parameters', () => {
  it.each([
    ['a partial stored section keeps the other defaults', { a: { x: '1', y: '2' } }, { a: { x: '4' } }, { a: { x: '4', y: '2' } }],
    ['a stored value that is not an object wins', { a: { x: '1' } }, { a: 'flat' }, { a: 'flat' }],
    ['an array is a value, not merged', { a: ['1', '2'] }, { a: ['3'] }, { a: ['3'] }],
    ['stored members the defaults lack are kept', { a: '1' }, { b: { c: '2' } }, { a: '1', b: { c: '2' } }],
    ['nothing stored gives the defaults', { a: '1' }, undefined, { a: '1' }],
  ])('%s', (_name, base, stored, merged) => {
    expect(deepMerge(base, stored)).toEqual(merged)
  })

  it('loads a stress section holding only the CPU count over the defaults', () => {
    localStorage.setItem(LAST_RUN_KEY, JSON.stringify({ stress: { cpu_stress: { cpu_count: '4' } } }))
    const loaded = loadSection('stress', STRESS_DEFAULTS)
    expect(loaded.cpu_stress).toEqual({ cpu_count: '4', duration: '0' })
    expect(loaded.memory_stress).toEqual({ size: '500M', loops: '1' })
    // The defaults themselves are untouched.
    expect(STRESS_DEFAULTS.cpu_stress.cpu_count).toBe('1')
  })

  it.each(['{broken', '[1,2]', '"text"', 'null'])('an unreadable entry %s counts as empty', (raw) => {
    localStorage.setItem(LAST_RUN_KEY, raw)
    expect(loadSection('sequence_runner', { loops: '1' })).toEqual({ loops: '1' })
    saveSection('sequence_runner', { loops: '3' })
    expect(JSON.parse(localStorage.getItem(LAST_RUN_KEY) ?? '')).toEqual({ sequence_runner: { loops: '3' } })
  })

  it('saving one section keeps the others', () => {
    saveSection('stress', { cpu_stress: { cpu_count: '2' } })
    saveSection('generic', { selectedToolKey: 'usb_rw' })
    saveSection('stress', { cpu_stress: { cpu_count: '3' } })
    expect(JSON.parse(localStorage.getItem(LAST_RUN_KEY) ?? '')).toEqual({
      stress: { cpu_stress: { cpu_count: '3' } },
      generic: { selectedToolKey: 'usb_rw' },
    })
  })
})
