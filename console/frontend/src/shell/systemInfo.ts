/** The header and device summary, built from a system-information answer. */
import { safeHtml } from '../notices/sanitize'

export interface SystemInfo {
  osName?: string
  osVersion?: string
  osKernel?: string
  arch?: string
  processor?: string
  platform?: string
  language?: string
  memory?: string | number
  systemboottime?: string
  network?: Record<string, string>[]
  disk?: Record<string, string>[]
  modelname?: string
  cputemperature?: string
  serialnumber?: string
  softwareversion?: string
  secureboot?: boolean | string
  [other: string]: unknown
}

export interface VersionInfo {
  version: string
  build: string
  type: string
}

/** Splits the host's version line ("Version: … Build: … VersionType: …"). */
export function parseVersionLine(line: string): VersionInfo {
  return {
    version: /Version:\s*([\d.]+)/.exec(line)?.[1] ?? '',
    build: /Build:\s*(\d+)/.exec(line)?.[1] ?? '',
    type: /VersionType:\s*(\w+)/.exec(line)?.[1] ?? '',
  }
}

/**
 * The device's report keeps at most this many characters of a text value
 * (model names are often longer); a value of this length is taken as cut.
 */
export const RECORD_LIMIT = 40

/** A value as shown: an ellipsis marks one the device's report cut. */
export function shownValue(value: unknown): { text: string; cut: boolean } {
  if (value === undefined || value === null || value === '') return { text: '-', cut: false }
  const text = String(value)
  return text.length >= RECORD_LIMIT ? { text: `${text}…`, cut: true } : { text, cut: false }
}

/** A temperature in degrees Celsius with its unit ("47.5 °C"). */
export function celsius(value: unknown): string {
  if (value === undefined || value === null || value === '') return '-'
  const text = String(value).trim()
  return /^-?\d+(\.\d+)?$/.test(text) ? `${text} °C` : text
}

export interface HeaderLines {
  title: string
  /** `cut`: the value was cut by the device's report (shown with an ellipsis). */
  lines: { value: string; tip: string; cut?: boolean }[]
}

/** Header texts; `versionWord` is the translated "common.version". */
export function headerLines(info: SystemInfo, versionWord: string): HeaderLines {
  const name = info.osName ?? ''
  if (name.includes('NXP')) {
    const yocto = (info.osVersion ?? '').includes('5.15.52') ? '4.0' : '4.2'
    return { title: `Yocto ${yocto}`, lines: [{ value: 'RISC', tip: '' }] }
  }
  const platform = shownValue(info.platform)
  return {
    title: `${name} ${versionWord}`,
    lines: [
      { value: info.osVersion ?? '-', tip: 'common.osVersion' },
      { value: info.osKernel ?? '-', tip: 'common.kernel' },
      { value: info.arch ?? '-', tip: 'common.arch' },
      { value: platform.text, tip: 'common.platform', cut: platform.cut },
    ],
  }
}

export interface SummaryLine {
  /** Message key of the title. */
  title: string
  /** Sanitised markup. */
  html: string
  /** The value was cut by the device's report (shown with an ellipsis). */
  cut?: boolean
}

const text = (v: unknown) => (v === undefined || v === null || v === '' ? '-' : String(v))
const pairs = (list: unknown, unit: string) =>
  Array.isArray(list) && list.length
    ? list
        .flatMap((o) => (o && typeof o === 'object' ? Object.entries(o as Record<string, unknown>) : []))
        .map(([k, v]) => `▶ ${k}: ${String(v)}${unit}`)
        .join('<br>')
    : '-'

/** The device summary lines; `t` translates the secure-boot words. */
export function summaryLines(info: SystemInfo, version: VersionInfo, t: (k: string) => string): SummaryLine[] {
  const memory = info.memory === undefined || info.memory === '' ? '-' : `${String(info.memory)} GB`
  const model = shownValue(info.modelname)
  const raw: [string, string][] =
    info.arch === 'aarch64'
      ? [
          ['deviceInformation.modelName', model.text],
          ['deviceInformation.processor', text(info.processor)],
          ['deviceInformation.memory', memory],
          ['deviceInformation.CPUTemperature', celsius(info.cputemperature)],
          ['deviceInformation.serialNumber', text(info.serialnumber)],
          ['deviceInformation.softwareVersion', text(info.softwareversion)],
        ]
      : [
          ['deviceInformation.processor', text(info.processor)],
          ['deviceInformation.memory', memory],
          [
            'deviceInformation.secureBoot',
            info.secureboot === undefined
              ? '-'
              : t(
                  info.secureboot === true || info.secureboot === 'true'
                    ? 'osrefinement.realTime.result.enable'
                    : 'osrefinement.realTime.result.disable',
                ),
          ],
        ]
  raw.push(['deviceInformation.systemBootAt', text(info.systemboottime)])
  raw.push(['deviceInformation.disk', pairs(info.disk, ' GB')])
  raw.push(['deviceInformation.network', pairs(info.network, '')])
  if (version.version || version.build)
    raw.push(['deviceInformation.appVersion', `${version.version || '-'}.${version.build || '-'}`])
  return raw.map(([title, value]) => ({
    title,
    html: safeHtml(value),
    ...(title === 'deviceInformation.modelName' && model.cut ? { cut: true } : {}),
  }))
}
