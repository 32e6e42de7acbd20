/**
 * The write filter page's reading of the plugin state and the body of its
 * Apply. The plugin sends sizes as text (megabytes); the page shows them with
 * thousands separators and compares them as numbers.
 */

export interface OverlaySetting {
  state: boolean
  size: number
  min: number
  max: number
}

export interface Volume {
  name: string
  protected: boolean
}

export interface WriteFilterView {
  /** The filter is on (as saved). */
  on: boolean
  /** Read-only mode. */
  rom: boolean
  /** The overlay the device uses: RAM, or a disk overlay on a Windows host. */
  overlay: 'memory' | 'disk'
  memory: OverlaySetting
  disk: OverlaySetting
  volumes: Volume[]
  exclusions: { file: string[]; registry: string[] }
  horm: boolean
}

type Obj = Record<string, unknown>
const obj = (v: unknown): Obj => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : {})

/** A size as the plugin sends it ("2,048", "2048" or 2048) as a number; NaN when it is none. */
export function sizeNumber(v: unknown): number {
  if (typeof v === 'number') return v
  if (typeof v !== 'string' || v.trim() === '') return NaN
  return Number(v.replace(/[,\s]/g, ''))
}

/** 1234567 -> "1,234,567"; text that is not a number is shown as it came. */
export function withThousands(v: unknown): string {
  const n = sizeNumber(v)
  if (!Number.isFinite(n)) return typeof v === 'string' ? v : ''
  const [int, frac] = String(Math.abs(n)).split('.')
  const grouped = int.replace(/\B(?=(\d{3})+(?!\d))/g, ',')
  return `${n < 0 ? '-' : ''}${grouped}${frac ? `.${frac}` : ''}`
}

/** Apply is possible only with a size between the limits (inclusive). */
export function sizeInRange(size: unknown, min: unknown, max: unknown): boolean {
  const [s, lo, hi] = [sizeNumber(size), sizeNumber(min), sizeNumber(max)]
  return Number.isFinite(s) && Number.isFinite(lo) && Number.isFinite(hi) && s >= lo && s <= hi
}

function overlaySetting(v: unknown): OverlaySetting {
  const o = obj(v)
  return { state: o.state === true, size: sizeNumber(o.size), min: sizeNumber(o.min), max: sizeNumber(o.max) }
}

/** An exclusion list: an array, or its JSON text (the plugin sends "[]"). */
function textList(v: unknown): string[] {
  let list = v
  if (typeof v === 'string') {
    try {
      list = JSON.parse(v)
    } catch {
      list = []
    }
  }
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : []
}

/** The page's view of the `unifiedwritefilter` state member. */
export function readWriteFilter(state: unknown): WriteFilterView {
  const filter = obj(obj(state).diskwritefilter)
  const settings = obj(filter.settings)
  const memory = overlaySetting(settings.memory)
  const disk = overlaySetting(settings.disk)
  const exclusion = obj(settings.exclusion)
  return {
    on: filter.state === true,
    rom: settings.rom === true || obj(settings.rom).state === true,
    overlay: !memory.state && disk.state ? 'disk' : 'memory',
    memory,
    disk,
    volumes: Object.entries(obj(obj(state).diskprotection)).map(([name, p]) => ({ name, protected: p === true })),
    exclusions: { file: textList(exclusion.file), registry: textList(exclusion.registry) },
    horm: obj(state).horm === true || obj(obj(state).horm).state === true,
  }
}

/** Every volume set to the same protection. */
export function protectAll(volumes: Volume[], on: boolean): Record<string, boolean> {
  return Object.fromEntries(volumes.map((v) => [v.name, on]))
}

/** The Apply of the Linux page: the switch's value for the filter and for every volume. */
export function writeFilterBody(view: WriteFilterView, on: boolean, size: number) {
  return {
    diskwritefilter: { state: on, settings: { [view.overlay]: { state: true, size } } },
    diskprotection: protectAll(view.volumes, on),
  }
}

export interface WindowsWriteFilter {
  on: boolean
  overlay: 'memory' | 'disk'
  size: number
  rom: boolean
  files: string[]
  registry: string[]
  volumes: Volume[]
  horm: boolean
}

/** The footer Apply of a Windows host: filter settings, per-volume protection and HORM. */
export function windowsWriteFilterBody(w: WindowsWriteFilter) {
  return {
    diskwritefilter: {
      state: w.on,
      settings: {
        [w.overlay]: { state: true, size: w.size },
        rom: w.rom,
        exclusion: { file: [...w.files], registry: [...w.registry] },
      },
    },
    diskprotection: Object.fromEntries(w.volumes.map((v) => [v.name, v.protected])),
    horm: w.horm,
  }
}
