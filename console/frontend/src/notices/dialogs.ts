/** The modal notices every page uses, titled and labelled in the page language. */
import { ElMessageBox } from 'element-plus'
import { i18n } from '../i18n'
import { safeHtml } from './sanitize'

const t = (key: string) => i18n.global.t(key)

/** Counts the notices opened, so that a Success closing itself never closes a later one. */
let opened = 0

/** Error with one confirm button; a list of pieces is joined and shown as markup. */
export async function errorDialog(text: string | string[] = ''): Promise<void> {
  const isList = Array.isArray(text)
  opened++
  await ElMessageBox.alert(isList ? safeHtml(text.join('')) : text, t('common.error'), {
    type: 'error',
    confirmButtonText: t('common.confirm'),
    dangerouslyUseHTMLString: isList,
  }).catch(() => undefined)
}

/** Success that closes itself after `closeAfter` ms, or waits for the user when it is null. */
export async function successDialog(
  text: string,
  showConfirm = false,
  showCancel = false,
  closeAfter: number | null = 1500,
): Promise<void> {
  const mine = ++opened
  const box = ElMessageBox({
    title: t('common.successTitle'),
    message: text,
    type: 'success',
    showConfirmButton: showConfirm,
    showCancelButton: showCancel,
    confirmButtonText: t('common.confirm'),
    cancelButtonText: t('common.cancel'),
  }).catch(() => undefined)
  if (closeAfter === null) {
    await box
    return
  }
  await new Promise((resolve) => setTimeout(resolve, closeAfter))
  // Closing is for all open boxes at once: only while this one is the latest.
  if (opened === mine) ElMessageBox.close()
}

/** Warning asking to go on; resolves true only when the user confirms. */
export async function warningDialog(
  markup: string,
  confirmText?: string,
  cancelText?: string,
  showConfirm = true,
  showCancel = true,
): Promise<boolean> {
  opened++
  try {
    await ElMessageBox.confirm(safeHtml(markup), t('common.warn'), {
      type: 'warning',
      dangerouslyUseHTMLString: true,
      confirmButtonText: confirmText ?? t('common.confirm'),
      cancelButtonText: cancelText ?? t('common.cancel'),
      showConfirmButton: showConfirm,
      showCancelButton: showCancel,
    })
    return true
  } catch {
    return false
  }
}

/**
 * A change that got no answer within the client's wait: not a failure, the
 * device may still apply it. Resolves once the operator has read it.
 */
export async function noAnswerDialog(seconds: number): Promise<void> {
  await warningDialog(i18n.global.t('common.noAnswer', { seconds }), undefined, undefined, true, false)
}

export async function infoDialog(text: string): Promise<void> {
  opened++
  await ElMessageBox.alert(text, t('common.info'), {
    type: 'info',
    confirmButtonText: t('common.confirm'),
  }).catch(() => undefined)
}
