import { describe, expect, it } from 'vitest'
import { applySummary, recordChange, settingGroup, type ChangeList } from './windowsChanges'

function list(): ChangeList {
  const l: ChangeList = {
    windowsChangeItemList: [],
    PUSH_CHANGE_ITEM_LIST: (n) => void l.windowsChangeItemList.push(n),
    SPLICE_CHANGE_ITEM_LIST: (i) => void l.windowsChangeItemList.splice(i, 1),
  }
  return l
}

describe('change list', () => {
  it('records a group once and drops it when it is back to the state', () => {
    const l = list()
    recordChange(l, 'notification', true)
    recordChange(l, 'notification', true)
    recordChange(l, 'hibernate', true)
    expect(l.windowsChangeItemList).toEqual(['notification', 'hibernate'])
    recordChange(l, 'notification', false)
    expect(l.windowsChangeItemList).toEqual(['hibernate'])
  })

  it.each([
    ['touch', 'touchcontrol'],
    ['gesture', 'touchcontrol'],
    ['allowList', 'devicecontrol'],
    ['onedrive', 'onedrive'],
    ['bootdelay', undefined],
  ])('switch %s belongs to %s', (item, group) => {
    expect(settingGroup(item)).toBe(group)
  })
})

describe('applySummary', () => {
  const t = (k: string) => ({ 'common.successTitle': 'Success', 'common.falseTitle': 'failed' })[k] ?? k.split('.').pop() ?? k

  it('says per group what happened, and restarts when anything took', () => {
    expect(
      applySummary(
        [
          { group: 'notification', ok: true },
          { group: 'hibernate', ok: false, errmsg: 'no swap' },
          { group: 'onedrive', ok: false },
        ],
        t,
      ),
    ).toEqual({
      successLines: ['notification: Success'],
      errorLines: ['hibernate: failed (no swap)', 'onedrive: failed'],
      reboot: true,
    })
    expect(applySummary([{ group: 'hibernate', ok: false }], t).reboot).toBe(false)
  })
})
