/**
 * The Generic page's raw storage tests: the tools, the device list kept across
 * reads, each device's Test Setup values and the body of a run.
 */
import type { Fields } from './api'
import { asText } from './lastRun'
import { wholeNumber } from './homeTools'

export type GenericToolKey = 'storage_rw' | 'usb_rw'

export interface GenericTool {
  key: GenericToolKey
  label: string
  description: string
  /** The tool whose "devices" action lists the media. */
  listTool: string
  testTool: string
  none: string
}

export const GENERIC_TOOLS: GenericTool[] = [
  {
    key: 'storage_rw',
    label: 'Storage R/W',
    description: 'Destructive raw storage read/write test',
    listTool: 'storage',
    testTool: 'storage_rw',
    none: 'No storage media detected.',
  },
  {
    key: 'usb_rw',
    label: 'USB R/W',
    description: 'Destructive raw USB read/write test',
    listTool: 'usb_rw',
    testTool: 'usb_rw',
    none: 'No USB storage media detected.',
  },
]

export const DEFAULT_SIZE_MB = 64
export const DEFAULT_LOOPS = 1

/** The "generic" section of the last run parameters. */
export interface GenericParams {
  selectedToolKey: string
  tools: Record<string, { selectedDeviceId?: string; devices?: Record<string, { size_mb?: unknown; loops?: unknown }> }>
}
export const GENERIC_DEFAULTS: GenericParams = { selectedToolKey: GENERIC_TOOLS[0].key, tools: {} }

export function toolByKey(key: unknown): GenericTool {
  return GENERIC_TOOLS.find((t) => t.key === key) ?? GENERIC_TOOLS[0]
}

export interface Device {
  id: string
  label: string
  detected: boolean
  /** In the last listing: a listed device that is not detected is protected (its label says why). */
  listed: boolean
  node: string
  /** The largest test size in MB. */
  limit: number
}

/**
 * The device list after a read: every listed device with an id, in the listed
 * order, then the earlier entries no longer listed, now not detected.
 */
export function mergeDevices(previous: Device[], listed: Fields[]): Device[] {
  const next: Device[] = []
  for (const d of listed) {
    const id = typeof d.id === 'string' ? d.id : typeof d.id === 'number' ? String(d.id) : ''
    if (!id || next.some((n) => n.id === id)) continue
    const limit = wholeNumber(d.size_mb_max)
    next.push({
      id,
      label: typeof d.label === 'string' && d.label ? d.label : id,
      detected: d.detected === true,
      listed: true,
      node: typeof d.node === 'string' ? d.node : '',
      limit: limit !== undefined && limit > 0 ? limit : DEFAULT_SIZE_MB,
    })
  }
  for (const old of previous) if (!next.some((n) => n.id === old.id)) next.push({ ...old, detected: false, listed: false })
  return next
}

/** What a device card says of it: usable, kept from the test (still attached), or gone. */
export const deviceWord = (d: Device) => (d.detected ? 'Detected' : d.listed ? 'Protected' : 'Not detected')

/** The device to select: the stored one when detected, else the first detected. */
export function pickDevice(devices: Device[], stored: string | undefined): string | undefined {
  const detected = devices.filter((d) => d.detected)
  return (detected.find((d) => d.id === stored) ?? detected[0])?.id
}

/** A device's Test Setup values from the stored ones: the size cut to the device's limit. */
export function setupFor(device: Device, stored: { size_mb?: unknown; loops?: unknown } | undefined) {
  const size = wholeNumber(asText(stored?.size_mb, String(DEFAULT_SIZE_MB)))
  const loops = wholeNumber(asText(stored?.loops, String(DEFAULT_LOOPS)))
  return {
    size_mb: String(Math.min(size !== undefined && size >= 1 ? size : DEFAULT_SIZE_MB, device.limit)),
    loops: String(loops !== undefined && loops >= 1 ? loops : DEFAULT_LOOPS),
  }
}

export function rawRunBody(deviceId: string, setup: { size_mb: string; loops: string }) {
  return {
    device_id: deviceId,
    size_mb: wholeNumber(setup.size_mb) ?? DEFAULT_SIZE_MB,
    loops: wholeNumber(setup.loops) ?? DEFAULT_LOOPS,
    confirm_destructive: true,
  }
}

/** The section after an accepted run on a device. */
export function genericSection(
  current: GenericParams,
  key: GenericToolKey,
  deviceId: string,
  body: { size_mb: number; loops: number },
): GenericParams {
  const tool = current.tools[key] ?? {}
  return {
    ...current,
    selectedToolKey: key,
    tools: {
      ...current.tools,
      [key]: {
        ...tool,
        selectedDeviceId: deviceId,
        devices: { ...tool.devices, [deviceId]: { size_mb: String(body.size_mb), loops: String(body.loops) } },
      },
    },
  }
}
