// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { readWriteFilter, sizeInRange, windowsWriteFilterBody, withThousands, writeFilterBody } from './writeFilter'

/** The write filter state as the plugin sends it on Linux. */
const linuxState = (on: boolean) => ({
  diskprotection: { sda: on },
  diskwritefilter: {
    state: on,
    settings: {
      disk: { max: '0', min: '0', size: '0', state: false },
      exclusion: { file: '[]', registry: '[]' },
      memory: { max: '3986', min: '3986', size: '3986', state: true },
    },
  },
})

describe('sizes', () => {
  it.each([
    [1234567, '1,234,567'],
    ['3986', '3,986'],
    [999, '999'],
    ['1,024', '1,024'],
    ['abc', 'abc'],
  ])('%j is shown as %s', (v, text) => {
    expect(withThousands(v)).toBe(text)
  })

  it.each([
    ['3986', '3986', '3986', true],
    ['2,048', '1024', '4,096', true],
    [4097, '1024', '4,096', false],
    [1023, '1,024', '4096', false],
    ['', '0', '10', false],
    [5, 'x', '10', false],
  ])('size %j between %j and %j: %s', (size, min, max, ok) => {
    expect(sizeInRange(size, min, max)).toBe(ok)
  })
})

describe('write filter state and Apply', () => {
  it('reads the plugin state: sizes as numbers, volumes, exclusions from their JSON text', () => {
    const view = readWriteFilter(linuxState(true))
    expect(view).toMatchObject({ on: true, rom: false, overlay: 'memory', horm: false })
    expect(view.memory).toEqual({ state: true, size: 3986, min: 3986, max: 3986 })
    expect(view.volumes).toEqual([{ name: 'sda', protected: true }])
    expect(view.exclusions).toEqual({ file: [], registry: [] })
  })

  it('switching Enable off sends false for the filter and every volume', () => {
    const view = readWriteFilter({ ...linuxState(true), diskprotection: { sda: true, sdb: true } })
    expect(writeFilterBody(view, false, 3986)).toEqual({
      diskwritefilter: { state: false, settings: { memory: { state: true, size: 3986 } } },
      diskprotection: { sda: false, sdb: false },
    })
  })

  it('sends the disk overlay when the device uses it', () => {
    const state = linuxState(false)
    state.diskwritefilter.settings.memory.state = false
    state.diskwritefilter.settings.disk = { max: '9000', min: '100', size: '500', state: true }
    const view = readWriteFilter(state)
    expect(writeFilterBody(view, true, 500).diskwritefilter.settings).toEqual({ disk: { state: true, size: 500 } })
  })

  it('a Windows Apply carries read-only mode, exclusions, each volume and HORM', () => {
    expect(
      windowsWriteFilterBody({
        on: true,
        overlay: 'memory',
        size: 1024,
        rom: false,
        files: ['C:\\data'],
        registry: ['HKEY_USERS\\x'],
        volumes: [
          { name: 'C:', protected: true },
          { name: 'D:', protected: false },
        ],
        horm: true,
      }),
    ).toEqual({
      diskwritefilter: {
        state: true,
        settings: {
          memory: { state: true, size: 1024 },
          rom: false,
          exclusion: { file: ['C:\\data'], registry: ['HKEY_USERS\\x'] },
        },
      },
      diskprotection: { 'C:': true, 'D:': false },
      horm: true,
    })
  })
})
