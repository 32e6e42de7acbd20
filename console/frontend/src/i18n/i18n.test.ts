import { describe, expect, it } from 'vitest'
import { FALLBACK_LANGUAGE, LANGUAGES, messages, pickLanguage } from '.'

type Tree = { [k: string]: string | Tree }
const keys = (tree: Tree, prefix = ''): string[] =>
  Object.entries(tree).flatMap(([k, v]) => (typeof v === 'string' ? [prefix + k] : keys(v, `${prefix}${k}.`)))

describe('message tables', () => {
  const english = keys(messages[FALLBACK_LANGUAGE] as Tree).sort()

  it.each(LANGUAGES.map((l) => l.code))('%s has exactly the English keys', (code) => {
    expect(keys(messages[code] as Tree).sort()).toEqual(english)
  })

  it.each(LANGUAGES.filter((l) => l.code !== FALLBACK_LANGUAGE).map((l) => l.code))(
    '%s is written in its own language',
    (code) => {
      const tree = messages[code] as Tree
      const common = tree.common as Tree
      // Spot check: the everyday words differ from English.
      expect(common.cancel).not.toBe('Cancel')
      expect(common.waitPlugin).not.toBe((messages[FALLBACK_LANGUAGE].common as Tree).waitPlugin)
    },
  )
})

describe('pickLanguage', () => {
  it.each([
    ['ko-KR', 'en-US', 'ko-KR'],
    [undefined, 'zh-TW', 'zh-TW'],
    ['xx', 'fr-FR', 'en-US'],
    [undefined, 'ja', 'en-US'],
  ])('stored %j, browser %j gives %s', (stored, browser, code) => {
    expect(pickLanguage(stored, browser)).toBe(code)
  })
})
