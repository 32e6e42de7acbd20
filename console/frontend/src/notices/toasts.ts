/** Short notices at the top right; one with an identity is not shown twice at once. */
import { ElNotification } from 'element-plus'

export const TOAST_MS = 6000
const showing = new Set<string>()

export type ToastKind = 'success' | 'warning' | 'info' | 'error'

/** Shows a toast; returns false when one with the same identity is still up. */
export function toast(message: string, kind: ToastKind = 'error', identity?: string): boolean {
  if (identity !== undefined) {
    if (showing.has(identity)) return false
    showing.add(identity)
  }
  // The identity is free again when the toast closes: on time, or earlier by hand.
  const release = () => {
    if (identity !== undefined) showing.delete(identity)
  }
  const timer = setTimeout(release, TOAST_MS)
  ElNotification({
    message,
    type: kind,
    position: 'top-right',
    duration: TOAST_MS,
    customClass: 'kestrum-toast',
    onClose: () => {
      clearTimeout(timer)
      release()
    },
  })
  return true
}
