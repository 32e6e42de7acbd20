import { describe, expect, it } from 'vitest'
import { diffLines, resultError, undoable, type JournalEntry } from './journal'

const entry = (over: Partial<JournalEntry>): JournalEntry => ({
  id: 1, time: 0, uid: 0, client: 'console', plugin: 'lockdown', action: 'automaticlogon', body: {},
  status: 200, duration_ms: 1, outcome: 'done', undoes: null, undone_by: null, images: 1, ...over,
})

describe('change journal helpers', () => {
  it('colours each diff line by its mark', () => {
    expect(diffLines('--- a (before)\n+++ a (after)\n@@ -1,2 +1,2 @@\n x\n-old\n+new\n')).toEqual([
      { text: '--- a (before)', kind: 'head' },
      { text: '+++ a (after)', kind: 'head' },
      { text: '@@ -1,2 +1,2 @@', kind: 'hunk' },
      { text: ' x', kind: 'same' },
      { text: '-old', kind: 'del' },
      { text: '+new', kind: 'add' },
    ])
  })

  it.each([
    ['a finished change', {}, true],
    ['one that replaced nothing', { images: 0 }, false],
    ['one undone already', { undone_by: 7 }, false],
    ['a long change still going', { outcome: 'accepted' }, false],
    ['an interrupted change', { outcome: 'interrupted' }, true],
  ])('offers undo for %s: %s', (_name, over, expected) => {
    expect(undoable(entry(over as Partial<JournalEntry>))).toBe(expected)
  })

  it.each([
    [{ status: 200 }, undefined],
    [{ status: 409, errmsg: 'changed since entry 3: /etc/fstab' }, 'changed since entry 3: /etc/fstab'],
    [{ status: 500, errmsg: ['a', 'b'] }, 'a; b'],
    [{ status: 503 }, 'status 503'],
    [undefined, 'no answer'],
  ])('reads the error of %j', (result, expected) => {
    expect(resultError(result)).toBe(expected)
  })
})
