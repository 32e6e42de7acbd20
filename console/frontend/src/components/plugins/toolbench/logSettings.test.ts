import { describe, expect, it } from 'vitest'
import { logSizesBody, logSizesOf } from './logSettings'

describe('log size settings', () => {
  it.each([
    [['10', '1024', '500'], { file_max_mb: 10, total_max_mb: 1024, keep_free_mb: 500 }],
    [[' 1 ', '2', '3'], { file_max_mb: 1, total_max_mb: 2, keep_free_mb: 3 }],
    [['0', '1024', '500'], undefined],
    [['05', '1024', '500'], undefined],
    [['10', '', '500'], undefined],
    [['10', '1.5', '500'], undefined],
    [['10', '1024', '-1'], undefined],
    [['10', '1e3', '500'], undefined],
    [['10', '99999999999999999999', '500'], undefined],
  ])('%j sends %j', ([file, total, keep], body) => {
    expect(logSizesBody({ file_max_mb: file, total_max_mb: total, keep_free_mb: keep })).toEqual(body)
  })

  it('reads the sizes an answer holds over the defaults', () => {
    expect(logSizesOf({ status: 200, file_max_mb: 5, total_max_mb: '7' })).toEqual({
      file_max_mb: '5',
      total_max_mb: '1024',
      keep_free_mb: '500',
    })
  })
})
