import { describe, expect, it } from 'vitest'
import { celsius, megabytes, mhz, monitorTone, percent, temperatureTone, yesNo } from './formats'

describe('monitor formats', () => {
  it.each([
    ['percent', percent, 12.345, '12.3%'],
    ['percent', percent, '7', '7.0%'],
    ['percent', percent, null, '--'],
    ['percent', percent, 'busy', '--'],
    ['mhz', mhz, 1499.6, '1500 MHz'],
    ['mhz', mhz, 0, '--'],
    ['mhz', mhz, -3, '--'],
    ['mhz', mhz, undefined, '--'],
    ['megabytes', megabytes, 512, '512 MB'],
    ['megabytes', megabytes, 2048, '2.0 GB'],
    ['megabytes', megabytes, 1024, '1.0 GB'],
    ['megabytes', megabytes, 0, '0 MB'],
    ['megabytes', megabytes, -1, '--'],
    ['megabytes', megabytes, '', '--'],
    ['celsius', celsius, 45, '45.0 °C'],
    ['celsius', celsius, '38.26', '38.3 °C'],
    ['celsius', celsius, {}, '--'],
    ['yesNo', yesNo, true, 'Yes'],
    ['yesNo', yesNo, false, 'No'],
    ['yesNo', yesNo, 1, '--'],
  ])('%s(%j) is %j', (_name, format, value, shown) => {
    expect(format(value)).toBe(shown)
  })

  it.each([
    ['critical', 'critical', 'critical'],
    ['Warning', 'warning', 'warning'],
    ['normal', 'normal', 'normal'],
    ['active', 'monitoring', 'critical'],
    ['failed', 'monitoring', 'critical'],
    ['inactive', 'monitoring', 'normal'],
    ['passed', 'monitoring', 'normal'],
    ['limited', 'monitoring', 'monitoring'],
    [undefined, 'monitoring', 'monitoring'],
  ])('status %j colours as %s (temperature) and %s (monitor)', (word, temperature, monitor) => {
    expect(temperatureTone(word)).toBe(temperature)
    expect(monitorTone(word)).toBe(monitor)
  })
})
