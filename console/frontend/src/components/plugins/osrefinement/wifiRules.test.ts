import { describe, expect, it } from 'vitest'
import { acceptsName, addName, addable, readWifi, removeName, typedName, wifiChange } from './wifiRules'

describe('network names', () => {
  it.each([
    ['Office 2', true],
    ['a'.repeat(31), true],
    ['a'.repeat(32), false],
    ['Lab#1', false],
    ['guest_(5G)+:~=-!', true],
    ['café', false],
    ['', true],
  ])('%j accepted: %s', (name, ok) => {
    expect(acceptsName(name)).toBe(ok)
  })

  it('undoes a refused keystroke and clears a name of blanks only', () => {
    expect(typedName('Lab', 'Lab#')).toBe('Lab')
    expect(typedName('', '   ')).toBe('')
    expect(typedName('Lab', 'Lab 2')).toBe('Lab 2')
  })

  it('adds a trimmed name once, keeps the list sorted, and removes by name', () => {
    expect(addName(['Zeta', 'Alpha'], '  Beta ')).toEqual(['Alpha', 'Beta', 'Zeta'])
    expect(addName(['Alpha'], 'Alpha')).toEqual(['Alpha'])
    expect(addName(['Alpha'], '   ')).toEqual(['Alpha'])
    expect(removeName(['Alpha', 'Beta'], 'Alpha')).toEqual(['Beta'])
  })
})

describe('filter state', () => {
  it('reads the filter and lists the networks that can still be added', () => {
    const v = readWifi({
      wifiaccess: { enable: true, deny_all: { state: true, enable: false }, allow_list: ['b', 'a'], ssid_list: ['a', 'c'] },
    })
    expect(v).toEqual({ available: true, denyAll: true, denyAllEnabled: false, allowList: ['a', 'b'], ssidList: ['a', 'c'] })
    expect(addable(v.ssidList ?? [], v.allowList ?? [])).toEqual(['c'])
    expect(wifiChange(true, ['a'])).toEqual({ action: 'wifiaccess', body: { deny_all: true, allow_list: ['a'] } })
  })

  it('takes only the network list from a refresh', () => {
    expect(readWifi({ wifissidlist: { ssid_list: ['x'] } })).toEqual({ ssidList: ['x'] })
  })
})
