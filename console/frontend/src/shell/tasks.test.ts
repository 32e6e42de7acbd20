import { beforeEach, describe, expect, it } from 'vitest'
import { elapsed, endTask, startTask, taskProgress, tasks, unfollowTask } from './tasks'

beforeEach(() => tasks.clear())

describe('tasks under way', () => {
  it.each([
    [0, '0:00'],
    [59_999, '0:59'],
    [65_000, '1:05'],
    [3_723_000, '1:02:03'],
    [-5_000, '0:00'],
  ])('%i ms reads %s', (ms, text) => {
    expect(elapsed(1_000_000, 1_000_000 + ms)).toBe(text)
  })

  it('keeps the start time and progress when its page follows it again, and forgets it at its end', () => {
    startTask('progress:x', 'X', 'page', 1000)
    taskProgress('progress:x', 140)
    unfollowTask('progress:x')
    expect(tasks.get('progress:x')).toMatchObject({ percent: 100, unfollowed: true })
    startTask('progress:x', 'X', 'page', 9000)
    expect(tasks.get('progress:x')).toEqual({ id: 'progress:x', label: 'X', route: 'page', startedAt: 1000, percent: 100 })
    endTask('progress:x')
    expect(tasks.size).toBe(0)
  })
})
