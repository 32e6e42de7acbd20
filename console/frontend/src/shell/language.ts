/** Language and theme flows shared by the page start and the footer. */
import { i18n, type LanguageCode } from '../i18n'
import { sendTranslationSetting } from '../bridge/host'
import { writeSetting } from '../store/settings'
import { usePageStore } from '../store/page'
import { postToHost } from './windowMessages'

/** Switches the tables and the document language without telling anyone. */
export function setDocumentLanguage(code: LanguageCode): void {
  i18n.global.locale.value = code
  document.documentElement.lang = code
}

/** What the language selector does: store, tell the page parts and the host, remember. */
export function changeLanguage(code: LanguageCode): void {
  usePageStore().SET_LAN(code)
  postToHost({ changeLan: true })
  setDocumentLanguage(code)
  writeSetting('language', code)
  sendTranslationSetting(code)
}

export function applyTheme(mode: 'light' | 'dark'): void {
  document.body.classList.toggle('dark', mode === 'dark')
  document.documentElement.classList.toggle('dark', mode === 'dark')
  usePageStore().SET_THEME_MODE(mode)
}

/** The footer's sun/moon button. */
export function toggleTheme(): void {
  const next = usePageStore().themeMode === 'dark' ? 'light' : 'dark'
  applyTheme(next)
  writeSetting('theme', next)
}
