/**
 * Whether each run's log can be exported: asked of the export gateway once per
 * log path, and again just before the export dialog opens.
 */
import { reactive } from 'vue'
import { tbPost } from './api'

export function useLogAvailability() {
  const known = reactive(new Map<string, { path: string; available: boolean }>())

  async function resolve(key: string, path: string) {
    const o = await tbPost('generic', 'log_export', 'resolve', { source: path })
    // A newer path may have been asked about meanwhile.
    if (known.get(key)?.path === path) known.set(key, { path, available: o.ok && o.result.available === true })
  }

  return {
    /** Notes the log of `key`; a path not tested before is asked about. */
    check(key: string, path: string) {
      if (known.get(key)?.path === path) return
      known.set(key, { path, available: false })
      if (path) void resolve(key, path)
    },
    /** The log of `key` when it can be exported, else "". */
    exportable(key: string): string {
      const k = known.get(key)
      return k?.available ? k.path : ''
    },
    /** Asks again; the path when it can still be exported, else "". */
    async recheck(key: string): Promise<string> {
      const path = known.get(key)?.path
      if (!path) return ''
      await resolve(key, path)
      return known.get(key)?.available ? path : ''
    },
  }
}
