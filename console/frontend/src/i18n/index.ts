/**
 * Message tables: one JSON file per language and top-level section under
 * ./locales/<code>/<section>.json, so each feature page adds its own section.
 * Missing keys fall back to "en-US".
 */
import { createI18n } from 'vue-i18n'

export const FALLBACK_LANGUAGE = 'en-US'

/** The five languages, in the order and with the names the selector shows. */
export const LANGUAGES = [
  { code: 'en-US', name: 'English' },
  { code: 'zh-TW', name: '繁體中文' },
  { code: 'zh-CN', name: '简体中文' },
  { code: 'ja-JP', name: '日文' },
  { code: 'ko-KR', name: '한국어' },
] as const

export type LanguageCode = (typeof LANGUAGES)[number]['code']

type Tree = { [key: string]: string | Tree }

function loadMessages(): Record<string, Tree> {
  const files = import.meta.glob<Tree>('./locales/*/*.json', { eager: true, import: 'default' })
  const messages: Record<string, Tree> = {}
  for (const [path, table] of Object.entries(files)) {
    const [, code, section] = /\.\/locales\/([^/]+)\/([^/]+)\.json$/.exec(path) ?? []
    if (!code || !section) continue
    ;(messages[code] ??= {})[section] = table
  }
  return messages
}

export const messages = loadMessages()

export function isLanguage(code: unknown): code is LanguageCode {
  return LANGUAGES.some((l) => l.code === code)
}

/** The stored language, else the browser's, else English (exact codes only). */
export function pickLanguage(stored: unknown, browser: string | undefined): LanguageCode {
  if (isLanguage(stored)) return stored
  if (isLanguage(browser)) return browser
  return FALLBACK_LANGUAGE
}

export const i18n = createI18n({
  legacy: false,
  locale: FALLBACK_LANGUAGE,
  fallbackLocale: FALLBACK_LANGUAGE,
  messages,
  missingWarn: false,
  fallbackWarn: false,
})
