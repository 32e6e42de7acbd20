import { beforeEach, describe, expect, it } from 'vitest'
import { readSettings, readStartupRoute, SETTINGS_KEY, STARTUP_ROUTE_KEY, writeSetting } from './settings'

beforeEach(() => localStorage.clear())

describe('settings entry', () => {
  it('is created as an empty object when missing or unreadable', () => {
    expect(readSettings()).toEqual({})
    expect(localStorage.getItem(SETTINGS_KEY)).toBe('{}')
    localStorage.setItem(SETTINGS_KEY, '[not json')
    expect(readSettings()).toEqual({})
  })

  it('keeps the other sections when one is written', () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ theme: 'dark', extra: 1 }))
    writeSetting('language', 'ja-JP')
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).toEqual({ theme: 'dark', extra: 1, language: 'ja-JP' })
    writeSetting('theme', 'light')
    expect(readSettings()).toEqual({ theme: 'light', extra: 1, language: 'ja-JP' })
  })
})

describe('start-up route record', () => {
  it.each([
    ['a good record', JSON.stringify({ route: 'toolbench-logs', owner: 'x', updatedAt: 1 }), 'toolbench-logs'],
    ['no record', null, ''],
    ['broken JSON', '{route:', ''],
    ['a route that is not text', JSON.stringify({ route: 5 }), ''],
    ['JSON null', 'null', ''],
  ])('%s', (_n, raw, route) => {
    if (raw !== null) localStorage.setItem(STARTUP_ROUTE_KEY, raw)
    expect(readStartupRoute()).toBe(route)
  })
})
