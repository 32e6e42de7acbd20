import { afterEach, describe, expect, it } from 'vitest'
import { ElMessageBox } from 'element-plus'
import { warningDialog, errorDialog, successDialog } from './dialogs'

const box = () => document.querySelector('.el-message-box') as HTMLElement | null
const until = async (ok: () => boolean) => {
  for (let i = 0; i < 200 && !ok(); i++) await new Promise((r) => setTimeout(r, 10))
  expect(ok()).toBe(true)
}
const press = (selector: string) => (box()!.querySelector(selector) as HTMLButtonElement).click()

afterEach(() => {
  ElMessageBox.close()
  document.body.innerHTML = ''
})

describe('warning dialog', () => {
  it.each([
    ['confirms', '.el-button--primary', true],
    ['cancels', '.el-message-box__btns .el-button:not(.el-button--primary)', false],
  ])('goes on only when the user confirms (%s)', async (_n, button, result) => {
    const answer = warningDialog('Save <b>now</b>?')
    await until(() => box() !== null)
    expect(box()!.textContent).toContain('Warning')
    press(button)
    expect(await answer).toBe(result)
  })

  it('shows markup without its active content', async () => {
    void warningDialog('<b>bold</b><img src=x onerror="window.hit=1"><script>window.hit=2</script>')
    await until(() => box() !== null)
    const html = box()!.innerHTML
    expect(html).toContain('<b>bold</b>')
    expect(html).not.toMatch(/onerror|<script/)
  })
})

describe('error dialog', () => {
  it('joins a list of pieces as sanitised markup', async () => {
    void errorDialog(['<p>one</p>', '<p onclick="x()">two</p>'])
    await until(() => box() !== null)
    expect(box()!.textContent).toContain('onetwo')
    expect(box()!.innerHTML).not.toContain('onclick')
  })
})

describe('success dialog', () => {
  it('closing itself leaves a question asked meanwhile open', async () => {
    void successDialog('Done', false, false, 50)
    await until(() => box() !== null)
    const answer = warningDialog('Go on?')
    await new Promise((r) => setTimeout(r, 120))
    expect([...document.querySelectorAll('.el-message-box')].some((b) => b.textContent?.includes('Go on?'))).toBe(true)
    ;([...document.querySelectorAll('.el-message-box')].at(-1)!.querySelector('.el-button--primary') as HTMLButtonElement).click()
    expect(await answer).toBe(true)
  })
})
