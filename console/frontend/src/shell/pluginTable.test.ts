import { describe, expect, it } from 'vitest'
import { pickPlugin, pluginEntries } from './pluginTable'

describe('plugin entries', () => {
  it('keeps only the five known names, in their fixed order', () => {
    expect(pluginEntries(['toolbench', 'general', 'osrefinement', 'lockdown']).map((e) => e.plugin)).toEqual([
      'lockdown',
      'osrefinement',
      'toolbench',
    ])
    expect(pluginEntries(['general', 'other'])).toEqual([])
  })

  it.each([
    ['toolbench-logs', 'toolbench'],
    ['osrefinement-setting', 'osrefinement'],
    ['', 'lockdown'],
    ['imagemanager-usb', 'lockdown'],
  ])('start-up route %j selects %s', (route, plugin) => {
    const entries = pluginEntries(['osrefinement', 'lockdown', 'toolbench'])
    expect(pickPlugin(entries, route)?.plugin).toBe(plugin)
  })
})
