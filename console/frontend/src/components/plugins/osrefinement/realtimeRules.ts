/**
 * The real-time page without the page: the kernel state, the benchmark's
 * progress, its results as table rows and chart series, and the chart's
 * options (ECharts, built here so they can be checked without a browser).
 */

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const obj = (v: unknown): Record<string, unknown> => (isObject(v) ? v : {})
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined)

export const DURATIONS = [1, 5, 10, 15] as const
export const DEFAULT_INTERVAL_US = 1000
export const RUNS = ['standard', 'realtime'] as const
export type RunType = (typeof RUNS)[number]

export interface RealtimeView {
  on: boolean
  /** The plugin's error: a message key for the known one, else its own text. */
  error?: { key: string } | { text: string }
  /** The kernel installation under way, with its progress. */
  install?: { word: 'installing' | 'processing'; progress: number }
  /** The installer's progress says it has finished. */
  installDone?: boolean
  /** What the device says about a finished installation ("reboot to take new setting effective"). */
  installInfo?: string
}

/** Reads the state item "realtime". */
export function readRealtime(state: Record<string, unknown>): RealtimeView | undefined {
  if (!isObject(state.realtime)) return undefined
  const rt = state.realtime
  const view: RealtimeView = { on: rt.state === true }
  if (typeof rt.errmsg === 'string' && rt.errmsg !== '')
    view.error = rt.errmsg.toLowerCase().includes('only support')
      ? { key: 'osrefinement.realTime.onlySupport' }
      : { text: rt.errmsg }
  const sync = obj(rt.sync)
  if (sync.state === 'installing' || sync.state === 'processing')
    view.install = { word: sync.state, progress: num(sync.progress) ?? 0 }
  if (sync.state === 'done') {
    view.installDone = true
    if (typeof sync.info === 'string' && sync.info !== '') view.installInfo = sync.info
  }
  return view
}

/** What an installation the page started has come to, from one state reading. */
export type InstallStep = 'progress' | 'done' | 'waiting' | 'failed'

/**
 * `seen`: progress was reported before; `polls`: readings so far. The
 * installer writes its progress only once it has planned the packages, and
 * removes it when it fails.
 */
export function installStep(view: RealtimeView, seen: boolean, polls: number, maxPolls: number): InstallStep {
  if (view.install) return 'progress'
  if (view.installDone) return 'done'
  return seen || polls >= maxPolls ? 'failed' : 'waiting'
}

export interface BenchmarkProgress {
  /** The kernel the run measures ("standard" or "realtime"). */
  type: RunType
  done: boolean
  /** A message key ("common.running") or the plugin's own state word. */
  word: { key: string } | { text: string }
  minutes: number
  progress: number
}

/** Reads the benchmark's progress (state item "rt_benchmark"). */
export function readBenchmarkProgress(result: unknown): BenchmarkProgress | undefined {
  const sync = obj(obj(result).sync)
  if (typeof sync.state !== 'string') return undefined
  return {
    type: obj(result).type === 'realtime' ? 'realtime' : 'standard',
    done: sync.state === 'done',
    word: sync.state === 'running' ? { key: 'common.running' } : { text: sync.state },
    minutes: num(sync.duration_min) ?? 0,
    progress: Math.min(100, Math.max(0, num(sync.progress) ?? 0)),
  }
}

/** One run's result, ready for the table and the chart. */
export interface RunResult {
  type: RunType
  unit: string
  intervalUs?: number
  cpuid?: number
  durationMin?: number
  /** Statistic name to value, the histogram left out. */
  statistics: [string, string][]
  /** [latency, count] points. */
  points: [number, number][]
  maxCount: number
  max?: number
}

/** "latency,count" texts to points; malformed entries are skipped. */
export function histogramPoints(points: unknown): { data: [number, number][]; maxCount: number } {
  const data: [number, number][] = []
  let maxCount = 0
  for (const p of Array.isArray(points) ? points : []) {
    if (typeof p !== 'string') continue
    const [latency, count] = p.split(',').map((s) => Number(s.trim()))
    if (!Number.isFinite(latency) || !Number.isFinite(count) || p.split(',').length !== 2) continue
    data.push([latency, count])
    maxCount = Math.max(maxCount, count)
  }
  return { data, maxCount }
}

const shown = (v: unknown) => (isObject(v) || Array.isArray(v) ? JSON.stringify(v) : String(v))

/** Reads an "rt_benchmark_result" answer; undefined unless its status is 200 or 202. */
export function readRunResult(result: unknown, type: RunType): RunResult | undefined {
  const r = obj(result)
  if (r.status !== 200 && r.status !== 202) return undefined
  const param = obj(r.param)
  const stats = obj(r.statistics)
  const statistics: [string, string][] = []
  for (const [name, value] of Object.entries(stats)) {
    if (name === 'histogram') continue
    // A nested group (such as the thread count) gives one row per member.
    if (isObject(value)) for (const [inner, v] of Object.entries(value)) statistics.push([inner, shown(v)])
    else statistics.push([name, shown(value)])
  }
  const { data, maxCount } = histogramPoints(obj(stats.histogram).points)
  return {
    type,
    unit: typeof r.unit === 'string' ? r.unit : 'us',
    intervalUs: num(param.interval_us),
    cpuid: num(param.cpuid),
    durationMin: num(param.duration_min),
    statistics,
    points: data,
    maxCount,
    max: num(stats.max),
  }
}

/** A finished run left a result of its own: there is one, and it is not the one from before. */
export function newResult(before: RunResult | undefined, after: RunResult | undefined): boolean {
  return after !== undefined && JSON.stringify(after.statistics) !== JSON.stringify(before?.statistics)
}

/** The duration list's choice from a result: the nearest offered minutes, 5 when absent. */
export function durationChoice(durationMin: number | undefined): number {
  if (durationMin === undefined) return 5
  return DURATIONS.reduce((best, d) => (Math.abs(d - durationMin) < Math.abs(best - durationMin) ? d : best), 1)
}

export interface TableRow {
  name: string
  disable: string
  enable: string
}

/** Rows of the result table: the standard run's statistics with the real-time run's beside them. */
export function resultRows(standard?: RunResult, realtime?: RunResult): TableRow[] {
  const rtValue = (name: string) => realtime?.statistics.find(([n]) => n === name)?.[1] ?? '-'
  if (standard) return standard.statistics.map(([name, v]) => ({ name, disable: v, enable: rtValue(name) }))
  if (realtime) return realtime.statistics.map(([name, v]) => ({ name, disable: '-', enable: v }))
  return []
}

/** The count axis' logarithm base: the largest count over 5, at least 2 (small counts). */
export function countLogBase(maxCount: number): number {
  return Math.max(2, Math.floor(maxCount / 5))
}

export const SERIES_COLORS = { standard: '#C11251', realtime: '#126fc1' } as const
export const LABEL_COLORS = { dark: '#FFFFFF', light: '#323232' } as const
/** Grid lines: ECharts' own near-white ones glare on the dark background. */
export const GRID_COLORS = { dark: 'rgba(255, 255, 255, 0.15)', light: '#E0E6F1' } as const

export interface ChartTexts {
  disable: string
  enable: string
  latency: string
  counts: string
}

const thousands = (v: number) => Math.round(v).toLocaleString('en-US')

/** The latency chart: two line series, a log count axis, zoom by wheel and slider. */
export function chartOption(runs: readonly (RunResult | undefined)[], theme: 'light' | 'dark', texts: ChartTexts) {
  const label = LABEL_COLORS[theme]
  const standard = runs.find((r) => r?.type === 'standard')
  const realtime = runs.find((r) => r?.type === 'realtime')
  const intervalUs = standard?.intervalUs ?? realtime?.intervalUs ?? DEFAULT_INTERVAL_US
  const maxCount = Math.max(1, standard?.maxCount ?? 0, realtime?.maxCount ?? 0)
  const axisText = { color: label }
  const gridLines = { lineStyle: { color: GRID_COLORS[theme] } }
  const series = (name: string, run: RunResult | undefined, color: string) => ({
    name,
    type: 'line' as const,
    showSymbol: false,
    color,
    lineStyle: { color, width: 1.5 },
    data: run?.points ?? [],
  })
  return {
    animation: false,
    tooltip: { trigger: 'axis' as const },
    legend: { data: [texts.disable, texts.enable], textStyle: axisText, top: 0 },
    grid: { left: 70, right: 30, top: 40, bottom: 84 },
    xAxis: {
      type: 'value' as const,
      name: `(${texts.latency})`,
      nameLocation: 'middle' as const,
      nameGap: 28,
      min: 1,
      max: intervalUs,
      nameTextStyle: axisText,
      axisLabel: axisText,
      splitLine: gridLines,
    },
    yAxis: {
      type: 'log' as const,
      name: `(${texts.counts})`,
      logBase: countLogBase(maxCount),
      min: 1,
      max: maxCount,
      nameTextStyle: axisText,
      axisLabel: { ...axisText, formatter: thousands },
      splitLine: gridLines,
    },
    dataZoom: [
      { type: 'inside' as const, xAxisIndex: 0, start: 0, end: 50 },
      { type: 'slider' as const, xAxisIndex: 0, start: 0, end: 50, bottom: 10, textStyle: axisText },
    ],
    series: [
      series(texts.disable, standard, SERIES_COLORS.standard),
      series(texts.enable, realtime, SERIES_COLORS.realtime),
    ],
  }
}

/** Both runs empty: the chart shows "No Data". */
export const noChartData = (runs: readonly (RunResult | undefined)[]) => runs.every((r) => !r || r.points.length === 0)
