/** The page's persistent entries in local storage. */

export const SETTINGS_KEY = 'Kestrum'
export const STARTUP_ROUTE_KEY = 'kestrum.startupRoute'

export interface Settings {
  language?: string
  theme?: 'light' | 'dark'
  [other: string]: unknown
}

/** The settings entry; created as an empty object when missing or unreadable. */
export function readSettings(): Settings {
  const raw = localStorage.getItem(SETTINGS_KEY)
  if (raw !== null) {
    try {
      const parsed: unknown = JSON.parse(raw)
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) return parsed as Settings
    } catch {
      // An unreadable entry is replaced, as a missing one would be.
    }
  }
  localStorage.setItem(SETTINGS_KEY, '{}')
  return {}
}

/** Stores one section, keeping the others. */
export function writeSetting<K extends keyof Settings>(key: K, value: Settings[K]): void {
  const settings = readSettings()
  settings[key] = value
  localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings))
}

/** The start-up route path, or "" when the record is missing or unreadable. */
export function readStartupRoute(): string {
  try {
    const rec: unknown = JSON.parse(localStorage.getItem(STARTUP_ROUTE_KEY) ?? 'null')
    const route = (rec as { route?: unknown } | null)?.route
    return typeof route === 'string' ? route : ''
  } catch {
    return ''
  }
}
