import DOMPurify from 'dompurify'

/** Markup with scripts, event attributes and other active content removed. */
export function safeHtml(markup: unknown): string {
  return DOMPurify.sanitize(String(markup ?? ''), { USE_PROFILES: { html: true } })
}
