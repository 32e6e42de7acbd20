import { describe, expect, it } from 'vitest'
import { deviceWord, genericSection, GENERIC_DEFAULTS, mergeDevices, pickDevice, rawRunBody, setupFor, type Device } from './genericTools'

const dev = (id: string, detected = true, limit = 64): Device => ({ id, label: id, detected, listed: true, node: `/dev/${id}`, limit })

describe('raw storage devices', () => {
  it('keeps listed devices with an id, defaults their limit, and marks vanished ones not detected', () => {
    const merged = mergeDevices(
      [dev('sdz'), dev('sdb')],
      [
        { id: 'sdb', label: 'Stick', detected: true, node: '/dev/sdb', size_mb_max: 32 },
        { label: 'no id' },
        { id: 'sda', detected: false, node: '/dev/sda' },
      ],
    )
    expect(merged).toEqual([
      { id: 'sdb', label: 'Stick', detected: true, listed: true, node: '/dev/sdb', limit: 32 },
      { id: 'sda', label: 'sda', detected: false, listed: true, node: '/dev/sda', limit: 64 },
      { ...dev('sdz'), detected: false, listed: false },
    ])
    // A disk the listing keeps from the test is protected, not missing; a vanished one is not detected.
    expect(merged.map(deviceWord)).toEqual(['Detected', 'Protected', 'Not detected'])
  })

  it.each([
    ['the stored device when detected', [dev('a'), dev('b')], 'b', 'b'],
    ['the first detected when the stored one is not', [dev('a', false), dev('b'), dev('c', false)], 'c', 'b'],
    ['nothing when none is detected', [dev('a', false)], 'a', undefined],
  ])('selects %s', (_name, devices, stored, picked) => {
    expect(pickDevice(devices, stored)).toBe(picked)
  })

  it.each([
    ['a stored size above the limit is cut to it', 32, { size_mb: '64', loops: '3' }, { size_mb: '32', loops: '3' }],
    ['nothing stored gives 64 MB and 1 loop', 128, undefined, { size_mb: '64', loops: '1' }],
    ['the default size is cut too', 8, undefined, { size_mb: '8', loops: '1' }],
    ['unreadable stored values give the defaults', 128, { size_mb: 'big', loops: 0 }, { size_mb: '64', loops: '1' }],
  ])('%s', (_name, limit, stored, setup) => {
    expect(setupFor(dev('x', true, limit), stored)).toEqual(setup)
  })

  it.each([
    [{ size_mb: '16', loops: '2' }, { size_mb: 16, loops: 2 }],
    [{ size_mb: '1.5', loops: '' }, { size_mb: 64, loops: 1 }],
  ])('run of %j sends %j and the confirmation', (setup, sent) => {
    expect(rawRunBody('sdb', setup)).toEqual({ device_id: 'sdb', ...sent, confirm_destructive: true })
  })

  it('remembers the device, its values and the tool after a run', () => {
    const once = genericSection(GENERIC_DEFAULTS, 'usb_rw', 'sdb', { size_mb: 8, loops: 1 })
    const twice = genericSection(once, 'usb_rw', 'sdc', { size_mb: 4, loops: 2 })
    expect(twice).toEqual({
      selectedToolKey: 'usb_rw',
      tools: {
        usb_rw: {
          selectedDeviceId: 'sdc',
          devices: { sdb: { size_mb: '8', loops: '1' }, sdc: { size_mb: '4', loops: '2' } },
        },
      },
    })
  })
})
