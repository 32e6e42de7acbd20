import { beforeEach, describe, expect, it } from 'vitest'
import { removeOnoffRoute, writeOnoffRoute } from './startupRoute'
import { STARTUP_ROUTE_KEY } from '../../../store/settings'

beforeEach(() => localStorage.clear())

describe('start-up route of the on/off test', () => {
  it('is written for Home and removed again by its owner', () => {
    writeOnoffRoute(1234)
    expect(JSON.parse(localStorage.getItem(STARTUP_ROUTE_KEY) ?? '')).toEqual({
      route: 'toolbench-home',
      owner: 'toolbench.onoff_test',
      updatedAt: 1234,
    })
    removeOnoffRoute()
    expect(localStorage.getItem(STARTUP_ROUTE_KEY)).toBeNull()
  })

  it.each(['{"route":"toolbench-logs","owner":"someone.else"}', '{not json'])('leaves a record it does not own: %s', (raw) => {
    localStorage.setItem(STARTUP_ROUTE_KEY, raw)
    removeOnoffRoute()
    expect(localStorage.getItem(STARTUP_ROUTE_KEY)).toBe(raw)
  })
})
