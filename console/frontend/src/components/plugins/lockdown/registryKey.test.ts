// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { REGISTRY_ROOTS, registryKey } from './registryKey'

describe('registry exclusion keys', () => {
  it('offers six roots', () => {
    expect(REGISTRY_ROOTS).toHaveLength(6)
  })

  it.each([
    ['HKEY_LOCAL_MACHINE\\', 'SOFTWARE\\Vendor-1', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor-1'],
    ['HKEY_USERS\\', '\\S-1-5-18', 'HKEY_USERS\\S-1-5-18'],
    ['HKEY_CURRENT_USER\\', 'Soft ware', undefined],
    ['HKEY_CURRENT_USER\\', 'a\\\\b', undefined],
    ['HKEY_CURRENT_USER\\', 'x.y', undefined],
    ['HKEY_CURRENT_USER\\', '', undefined],
    ['HKLM\\', 'SOFTWARE', undefined],
  ])('root %j and name %j give %j', (root, name, key) => {
    expect(registryKey(root, name)).toBe(key)
  })
})
