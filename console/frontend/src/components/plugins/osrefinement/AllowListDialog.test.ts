import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { i18n } from '../../../i18n'
import AllowListDialog from './AllowListDialog.vue'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

async function openWith(list: Record<string, boolean>) {
  wrapper = mount(AllowListDialog, { props: { list, open: false }, global: { plugins: [i18n] }, attachTo: document.body })
  await wrapper.setProps({ open: true })
  await flushPromises()
  return document.body
}

describe('USB allow list', () => {
  it('names each kind of device in words and says before saving which kinds stop working', async () => {
    const body = await openWith({ Keyboard: true, USB_Hub: false, USB_storage: false, Custom_Class: true })
    const names = [...body.querySelectorAll('[data-test^="allow-name-"]')].map((e) => e.textContent)
    expect(names).toEqual(['Keyboards', 'USB hubs (and what is plugged into them)', 'USB sticks and disks', 'Custom_Class'])
    const preview = () => body.querySelector('[data-test="allow-list-preview"]')?.textContent
    expect(preview()).toBe(
      'After saving, 2 of 4 kinds of USB device stop working: USB hubs (and what is plugged into them), USB sticks and disks.',
    )
    // Ticking the last blocked kinds leaves nothing cut off.
    for (const id of ['USB_Hub', 'USB_storage'])
      (body.querySelector(`[data-test="allow-${id}"] input`) as HTMLInputElement).click()
    await flushPromises()
    expect(preview()).toBe('After saving, every kind of USB device listed stays usable.')
  })
})
