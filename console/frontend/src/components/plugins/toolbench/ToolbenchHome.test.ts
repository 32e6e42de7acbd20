// The Home page's run and stop flows over a scripted gateway: what is shown,
// what is remembered and when.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ToolbenchHome from './ToolbenchHome.vue'
import { LAST_RUN_KEY } from './lastRun'
import { STARTUP_ROUTE_KEY } from '../../../store/settings'

type Answer = Record<string, unknown> | undefined
const gateway = vi.hoisted(() => ({
  answers: new Map<string, Answer>(),
  posts: [] as { path: string; body: unknown }[],
  gets: [] as string[],
}))
vi.mock('../../../api/catalogue', () => ({
  toolbench: {
    getAction: async (c: string, t: string, a: string) => {
      gateway.gets.push(`${c}/${t}/${a}`)
      return gateway.answers.get(`GET ${c}/${t}/${a}`) ?? { result: { status: 200 } }
    },
    postAction: async (c: string, t: string, a: string, body: unknown) => {
      gateway.posts.push({ path: `${c}/${t}/${a}`, body })
      return gateway.answers.get(`POST ${c}/${t}/${a}`) ?? { result: { status: 200, available: false } }
    },
  },
}))

const answer = (key: string, result: Answer) => gateway.answers.set(key, result && { result })

beforeEach(() => {
  localStorage.clear()
  gateway.answers.clear()
  gateway.posts.length = 0
  gateway.gets.length = 0
})
afterEach(() => vi.useRealTimers())

async function home() {
  const page = mount(ToolbenchHome, { attachTo: document.body })
  await flushPromises()
  return page
}
const card = (page: ReturnType<typeof mount>, id: string) => page.get(`[data-test="tool-${id}"]`)
const runs = () => gateway.posts.filter((p) => p.path.endsWith('/run'))

describe('Home runs', () => {
  it('shows a refused run as the gateway answered it and remembers nothing', async () => {
    answer('POST stress/cpu_stress/run', { status: 409, state: 'running', result: 'failed', message: 'cpu_stress is already running' })
    const page = await home()
    await card(page, 'cpu_stress').get('[data-test="tool-run"]').trigger('click')
    await flushPromises()
    expect(runs()).toEqual([{ path: 'stress/cpu_stress/run', body: { cpu_count: 1, duration: 0 } }])
    expect(card(page, 'cpu_stress').get('[data-test="tool-state"]').text()).toBe('running')
    expect(card(page, 'cpu_stress').get('[data-test="tool-result"]').text()).toBe('failed')
    expect(localStorage.getItem(LAST_RUN_KEY)).toBeNull()
    page.unmount()
  })

  it('shows the state the tool reports right after an accepted run or stop, not the answer\'s missing one', async () => {
    answer('POST stress/cpu_stress/run', { status: 202 })
    const page = await home()
    answer('GET stress/cpu_stress/state', { status: 200, state: 'running', result: 'none' })
    gateway.gets.length = 0
    await card(page, 'cpu_stress').get('[data-test="tool-run"]').trigger('click')
    await flushPromises()
    expect(gateway.gets).toEqual(['stress/cpu_stress/state'])
    expect(card(page, 'cpu_stress').get('[data-test="tool-state"]').text()).toBe('running')

    answer('POST stress/cpu_stress/stop', { status: 200 })
    answer('GET stress/cpu_stress/state', { status: 200, state: 'stopping', result: 'none' })
    await card(page, 'cpu_stress').get('[data-test="tool-stop"]').trigger('click')
    await flushPromises()
    expect(card(page, 'cpu_stress').get('[data-test="tool-state"]').text()).toBe('stopping')
    page.unmount()
  })

  it('remembers the parameters of an accepted stress run, starting from the stored ones', async () => {
    localStorage.setItem(LAST_RUN_KEY, JSON.stringify({ stress: { memory_stress: { size: '' , loops: 'x' } } }))
    answer('POST stress/memory_stress/run', { status: 202, state: 'running', result: 'none' })
    const page = await home()
    await card(page, 'memory_stress').get('[data-test="tool-run"]').trigger('click')
    await flushPromises()
    expect(runs()).toEqual([{ path: 'stress/memory_stress/run', body: { size: '500M', loops: 1 } }])
    expect(JSON.parse(localStorage.getItem(LAST_RUN_KEY) ?? '')).toEqual({
      stress: { cpu_stress: { cpu_count: '1', duration: '0' }, memory_stress: { size: '500M', loops: '1' } },
    })
    page.unmount()
  })

  it('arms the on/off test only with power-off allowed, and keeps the start-up route while it runs', async () => {
    answer('POST power/onoff_test/run', { status: 202, state: 'running', boot_count: 0 })
    answer('POST power/onoff_test/stop', { status: 200, state: 'stopped', result: 'passed' })
    const page = await home()
    // Once the run is accepted the tool reports itself running.
    answer('GET power/onoff_test/state', { status: 200, state: 'running', boot_count: 0 })
    const onoff = card(page, 'onoff_test')
    expect(onoff.get('[data-test="tool-run"]').attributes('disabled')).toBeDefined()
    await onoff.get('[data-test="tool-allow"] input').setValue(true)
    await onoff.get('[data-test="tool-run"]').trigger('click')
    await flushPromises()
    expect(runs()).toEqual([{ path: 'power/onoff_test/run', body: { poweroff_delay_sec: 60 } }])
    expect(JSON.parse(localStorage.getItem(STARTUP_ROUTE_KEY) ?? '')).toMatchObject({ route: 'toolbench-home', owner: 'toolbench.onoff_test' })
    expect(onoff.get('[data-test="tool-reset"]').attributes('title')).toBe('Cannot reset while on/off test is active')

    vi.useFakeTimers()
    await onoff.get('[data-test="tool-stop"]').trigger('click')
    await flushPromises()
    expect(localStorage.getItem(STARTUP_ROUTE_KEY)).toBeNull()
    // The state is read again a second after the stop's answer.
    answer('GET power/onoff_test/state', { status: 200, state: 'stopped', result: 'passed', boot_count: 3 })
    await vi.advanceTimersByTimeAsync(1000)
    expect(onoff.get('[data-test="tool-boots"]').text()).toBe('Boot 3')
    page.unmount()
  })

  it('opens the settings instead of running the on/off test with a delay below 30 s', async () => {
    const page = await home()
    const onoff = card(page, 'onoff_test')
    await onoff.get('[data-test="tool-allow"] input').setValue(true)
    await onoff.get('[data-test="tool-settings"]').trigger('click')
    await flushPromises()
    const delay = document.querySelector<HTMLInputElement>('input[data-test="param-delay"]')!
    delay.value = '20'
    delay.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(document.querySelector('[data-test="param-delay-error"]')).not.toBeNull()
    await onoff.get('[data-test="tool-run"]').trigger('click')
    await flushPromises()
    expect(runs()).toEqual([])
    page.unmount()
  })

  it('reads running tools and the monitor every 3 s, and nothing once the page is left', async () => {
    vi.useFakeTimers()
    answer('GET stress/cpu_stress/state', { status: 200, state: 'running' })
    const page = mount(ToolbenchHome)
    await vi.advanceTimersByTimeAsync(100)
    gateway.gets.length = 0
    await vi.advanceTimersByTimeAsync(3000)
    expect(gateway.gets.sort()).toEqual([
      'monitor/cpu/state',
      'monitor/gpu/state',
      'monitor/memory/state',
      'monitor/temperature/state',
      'stress/cpu_stress/state',
    ])
    page.unmount()
    gateway.gets.length = 0
    await vi.advanceTimersByTimeAsync(10000)
    expect(gateway.gets).toEqual([])
  })
})
