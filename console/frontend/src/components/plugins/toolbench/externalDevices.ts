/** The writable external media that logs can be exported to. */
import { list, tbGet, text } from './api'

export interface ExternalDevice {
  id: string
  label: string
  mountPoint: string
}

/** "label - mount point", with the id for a missing label and "-" for a missing mount point. */
export function deviceLabel(d: ExternalDevice): string {
  return `${d.label || d.id} - ${d.mountPoint || '-'}`
}

export async function readExternalDevices(): Promise<ExternalDevice[] | undefined> {
  const o = await tbGet('generic', 'log_export', 'devices')
  if (!o.ok) return undefined
  return list(o.result, 'devices')
    .map((d) => ({ id: text(d, 'id'), label: text(d, 'label'), mountPoint: text(d, 'mount_point') }))
    .filter((d) => d.id)
}
