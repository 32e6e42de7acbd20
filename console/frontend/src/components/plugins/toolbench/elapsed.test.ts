import { describe, expect, it } from 'vitest'
import { ElapsedClock, elapsedSeconds, hms, parseTime } from './elapsed'

const T0 = '2026-03-01T10:00:00+0000'
const at = (s: number) => Date.parse('2026-03-01T10:00:00Z') + s * 1000

describe('elapsed time', () => {
  it.each([
    ['the tools\' zone without a colon', T0, at(0)],
    ['a zone with a colon', '2026-03-01T12:00:00+02:00', at(0)],
    ['empty', '', NaN],
    ['not a time', 'soon', NaN],
    ['not text', 5, NaN],
  ])('reads %s', (_name, text, ms) => {
    expect(parseTime(text)).toBe(ms)
  })

  it.each([
    ['ended runs count to their end', T0, '2026-03-01T11:01:05+0000', false, at(99999), '01:01:05'],
    ['a running one counts to now', T0, '', true, at(62), '00:01:02'],
    ['long runs keep all their hours', T0, '', true, at(100 * 3600 + 1), '100:00:01'],
    ['no start', '', '', true, at(5), undefined],
    ['an unreadable end', T0, 'later', false, at(5), undefined],
    ['not running and not ended', T0, '', false, at(5), undefined],
  ])('%s', (_name, started, ended, running, now, shown) => {
    const s = elapsedSeconds(started, ended, running, now)
    expect(s === undefined ? undefined : hms(s)).toBe(shown)
  })

  it('never goes backwards for one run, and starts over for a new run', () => {
    const clock = new ElapsedClock()
    expect(clock.show('d', T0, '', true, at(10))).toBe('00:00:10')
    // The display's clock stepped back.
    expect(clock.show('d', T0, '', true, at(4))).toBe('00:00:10')
    expect(clock.show('d', T0, '', true, at(12))).toBe('00:00:12')
    // The device reports an end before what was shown.
    expect(clock.show('d', T0, '2026-03-01T10:00:11+0000', false, at(20))).toBe('00:00:12')
    // Another run on the same key.
    expect(clock.show('d', '2026-03-01T11:00:00+0000', '', true, at(3602))).toBe('00:00:02')
    expect(clock.show('d', '', '', false, at(3602))).toBe('-')
  })
})
