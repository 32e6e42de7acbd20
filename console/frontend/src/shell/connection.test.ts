import { describe, expect, it } from 'vitest'
import { connectionProblem } from './connection'

describe('what the operator is told', () => {
  it.each([
    ['a refusing hub, even before a selection', 'refused', undefined, [], false, 'refused'],
    ['a silent hub', 'unreachable', 'lockdown', ['lockdown'], false, 'unreachable'],
    ['the start-up wait for the first plugin', 'up', undefined, ['general'], false, undefined],
    ['a selected plugin that left the list', 'up', 'lockdown', ['general'], false, 'pluginGone'],
    ['a selected plugin being read again', 'up', 'lockdown', ['lockdown'], true, 'reconnecting'],
    ['a connected plugin', 'up', 'lockdown', ['lockdown'], false, undefined],
    ['a hub not asked yet', 'unknown', 'lockdown', [], false, undefined],
  ] as const)('%s', (_n, hubState, selected, connected, reconnecting, problem) => {
    expect(connectionProblem(hubState, selected, connected, reconnecting)).toBe(problem)
  })
})
