/**
 * The operator's last run parameters, one local-storage entry keyed by page
 * section, so a page reopens with the values of its last accepted run.
 */
export const LAST_RUN_KEY = 'kestrum.toolbench.last-run-parameters.v1'

export type Section = 'stress' | 'generic' | 'sequence_runner'

type Plain = Record<string, unknown>
const isPlain = (v: unknown): v is Plain => typeof v === 'object' && v !== null && !Array.isArray(v)

/** `stored` laid over `base`: objects on both sides merge deeper, else the stored value wins. */
export function deepMerge(base: unknown, stored: unknown): unknown {
  if (stored === undefined) return base
  if (!isPlain(base) || !isPlain(stored)) return stored
  const out: Plain = { ...base }
  for (const [k, v] of Object.entries(stored)) out[k] = deepMerge(base[k], v)
  return out
}

/** The whole entry; an unreadable one counts as empty. */
function readEntry(): Plain {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(LAST_RUN_KEY) ?? '{}')
    return isPlain(v) ? v : {}
  } catch {
    return {}
  }
}

/** A section: a deep copy of the defaults with the stored section over it. */
export function loadSection<T>(section: Section, defaults: T): T {
  return deepMerge(structuredClone(defaults), readEntry()[section]) as T
}

/** Replaces one section and writes the whole entry; a failed write is let go. */
export function saveSection(section: Section, value: unknown): void {
  try {
    const entry = readEntry()
    entry[section] = value
    localStorage.setItem(LAST_RUN_KEY, JSON.stringify(entry))
  } catch {
    // Storage full or refused: the run went ahead, only the memory of it is lost.
  }
}

/** A stored value as the text an input shows; anything but text or a number gives `fallback`. */
export function asText(v: unknown, fallback: string): string {
  if (typeof v === 'string') return v
  if (typeof v === 'number' && Number.isFinite(v)) return String(v)
  return fallback
}
