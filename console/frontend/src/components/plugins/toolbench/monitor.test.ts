import { describe, expect, it } from 'vitest'
import { megabytes } from './formats'
import { sensorLimits, summary, swapText } from './monitor'

describe('System Monitor heads and cells', () => {
  it.each([
    ['cpu', { usage_percent: 42.26 }, '42.3%'],
    ['memory', {}, '--'],
    ['gpu', { current_freq_mhz: 918 }, '918 MHz'],
    ['gpu', { gpu_status: 'inactive', current_freq_mhz: 0 }, '--'],
    ['temperature', { sensors: [{ temperature_c: 41 }, { temperature_c: '57.5' }, { temperature_c: null }] }, '57.5 °C'],
    ['temperature', { sensors: [] }, '--'],
    ['temperature', undefined, '--'],
  ] as const)('%s head of %j reads %j', (part, values, text) => {
    expect(summary(part, values)).toBe(text)
  })

  it.each([
    [{ warning_c: 85, critical_c: 105 }, '85.0 °C / 105.0 °C'],
    [{ warning_c: null, critical_c: 95 }, '- / 95.0 °C'],
    [{}, '- / -'],
  ])('sensor limits %j read %j', (sensor, text) => {
    expect(sensorLimits(sensor)).toBe(text)
  })

  it.each([
    [{ swap_used_mb: 512, swap_total_mb: 2048 }, '512 MB / 2.0 GB'],
    [{ swap_used_mb: 0 }, '--'],
  ])('swap %j reads %j', (m, text) => {
    expect(swapText(m, megabytes)).toBe(text)
  })
})
