import { describe, expect, it } from 'vitest'
import {
  chartOption,
  countLogBase,
  durationChoice,
  installStep,
  histogramPoints,
  newResult,
  noChartData,
  readBenchmarkProgress,
  readRealtime,
  readRunResult,
  resultRows,
} from './realtimeRules'

const TEXTS = { disable: 'Disable', enable: 'Enable', latency: 'Latency', counts: 'Counts' }

const answer = (type: string, points: string[], extra: Record<string, unknown> = {}) => ({
  status: 200,
  type,
  unit: 'us',
  param: { cpuid: 4, interval_us: 1000, priority: 99, duration_min: 5.0 },
  statistics: { avg: 3, histogram: { points }, max: 20, min: 1, param: { threads: 1 }, total: 305, ...extra },
})

describe('histogram', () => {
  it('turns "latency,count" texts into points and finds the largest count', () => {
    expect(histogramPoints(['10,5', '20,300'])).toEqual({ data: [[10, 5], [20, 300]], maxCount: 300 })
  })
  it('skips what is not a latency and a count', () => {
    expect(histogramPoints(['10,5', 'x,1', '3', '4,5,6', 7, '8, 9'])).toEqual({ data: [[10, 5], [8, 9]], maxCount: 9 })
  })
})

describe('chartOption', () => {
  const standard = readRunResult(answer('standard', ['10,5', '20,300']), 'standard')
  const realtime = readRunResult(answer('realtime', ['2,1000', '3,12345']), 'realtime')

  it('draws two line series without marks, in the two colours', () => {
    const o = chartOption([standard, realtime], 'light', TEXTS)
    expect(o.series.map((s) => [s.name, s.type, s.showSymbol, s.color, s.data.length])).toEqual([
      ['Disable', 'line', false, '#C11251', 2],
      ['Enable', 'line', false, '#126fc1', 2],
    ])
  })

  it('has a log count axis up to the largest count, and a latency axis up to the interval', () => {
    const o = chartOption([standard, undefined], 'light', TEXTS)
    expect(o.yAxis).toMatchObject({ type: 'log', min: 1, max: 300, logBase: 60, name: '(Counts)' })
    expect(o.xAxis).toMatchObject({ type: 'value', min: 1, max: 1000, name: '(Latency)' })
    expect(o.yAxis.axisLabel.formatter(12345)).toBe('12,345')
    expect(o.dataZoom.map((z) => [z.type, z.start, z.end])).toEqual([
      ['inside', 0, 50],
      ['slider', 0, 50],
    ])
  })

  it.each([
    ['light', '#323232', '#E0E6F1'],
    ['dark', '#FFFFFF', 'rgba(255, 255, 255, 0.15)'],
  ] as const)('labels in the %s theme are %s, grid lines %s', (theme, colour, grid) => {
    const o = chartOption([standard], theme, TEXTS)
    expect([o.xAxis.axisLabel.color, o.yAxis.axisLabel.color, o.legend.textStyle.color]).toEqual([colour, colour, colour])
    expect([o.xAxis.splitLine.lineStyle.color, o.yAxis.splitLine.lineStyle.color]).toEqual([grid, grid])
  })

  it.each([
    [300, 60],
    [12, 2],
    [7, 2],
    [0, 2],
  ])('the log base for a largest count of %i is %i', (max, base) => {
    expect(countLogBase(max)).toBe(base)
  })

  it('has no data when both runs are missing or empty', () => {
    expect(noChartData([undefined, readRunResult(answer('realtime', []), 'realtime')])).toBe(true)
    expect(noChartData([standard, undefined])).toBe(false)
  })
})

describe('results', () => {
  it('keeps no result for a run the plugin has none of', () => {
    expect(readRunResult({ errmsg: 'benchmark file not found', status: 404 }, 'standard')).toBeUndefined()
  })

  it('makes every statistic but the histogram a row, a nested group one row per member', () => {
    const r = readRunResult(answer('standard', ['1,1']), 'standard')
    expect(r?.statistics).toEqual([
      ['avg', '3'],
      ['max', '20'],
      ['min', '1'],
      ['threads', '1'],
      ['total', '305'],
    ])
    expect(r).toMatchObject({ intervalUs: 1000, cpuid: 4, durationMin: 5, unit: 'us' })
  })

  it('puts the real-time value beside the standard one, "-" where there is none', () => {
    const std = readRunResult(answer('standard', [], { extra: 9 }), 'standard')
    const rt = readRunResult(answer('realtime', [], { max: 7 }), 'realtime')
    const rows = resultRows(std, rt)
    expect(rows.find((r) => r.name === 'max')).toEqual({ name: 'max', disable: '20', enable: '7' })
    expect(rows.find((r) => r.name === 'extra')).toEqual({ name: 'extra', disable: '9', enable: '-' })
    expect(resultRows(undefined, rt)[0]).toEqual({ name: 'avg', disable: '-', enable: '3' })
    expect(resultRows(undefined, undefined)).toEqual([])
  })

  it.each([
    [undefined, 5],
    [0, 1],
    [5, 5],
    [12, 10],
    [60, 15],
  ])('a run of %s minutes selects %i in the duration list', (minutes, choice) => {
    expect(durationChoice(minutes)).toBe(choice)
  })
})

describe('state reading', () => {
  it.each([
    [{ realtime: { state: false, errmsg: 'only support in Ubuntu 22.04 LTS' } }, { on: false, error: { key: 'osrefinement.realTime.onlySupport' } }],
    [{ realtime: { state: true, errmsg: 'kernel missing' } }, { on: true, error: { text: 'kernel missing' } }],
    [{ realtime: { state: false, sync: { state: 'processing', progress: 40 } } }, { on: false, install: { word: 'processing', progress: 40 } }],
    [{ realtime: { state: false, sync: { state: 'done', progress: 100 } } }, { on: false, installDone: true }],
    [
      { realtime: { state: false, sync: { state: 'done', progress: 100, info: 'reboot to take new setting effective' } } },
      { on: false, installDone: true, installInfo: 'reboot to take new setting effective' },
    ],
  ])('realtime %j', (state, view) => {
    expect(readRealtime(state)).toEqual(view)
  })

  it.each([
    [{ sync: { state: 'done', progress: 100, duration_min: 0 }, type: 'standard' }, { done: true, progress: 100, type: 'standard' }],
    [{ sync: { state: 'running', progress: 1 }, type: 'realtime' }, { type: 'realtime' }],
    [{ sync: { state: 'running', progress: 40, duration_min: 5 } }, { done: false, word: { key: 'common.running' }, minutes: 5, progress: 40 }],
    [{ sync: { state: 'parsing', progress: 250 } }, { done: false, word: { text: 'parsing' }, progress: 100 }],
  ])('benchmark progress %j', (result, progress) => {
    expect(readBenchmarkProgress(result)).toMatchObject(progress)
  })
})

describe('installStep', () => {
  const processing = { on: false, install: { word: 'processing' as const, progress: 40 } }
  it.each([
    ['progress is reported', processing, false, 1, 'progress'],
    ['the installer says it is done', { on: false, installDone: true }, true, 3, 'done'],
    ['nothing yet: the installer is still planning', { on: false }, false, 1, 'waiting'],
    ['progress vanished: the installer failed', { on: false }, true, 3, 'failed'],
    ['nothing for too long', { on: false }, false, 6, 'failed'],
  ])('%s', (_n, view, seen, polls, step) => {
    expect(installStep(view, seen, polls, 6)).toBe(step)
  })
})

describe('newResult', () => {
  const run = (max: number) => readRunResult(answer('standard', ['1,1'], { max }), 'standard')
  it.each([
    ['a first result', undefined, run(20), true],
    ['a different result', run(20), run(21), true],
    ['the result from before, unchanged', run(20), run(20), false],
    ['no result at all', undefined, undefined, false],
  ])('%s', (_n, before, after, fresh) => {
    expect(newResult(before, after)).toBe(fresh)
  })
})
