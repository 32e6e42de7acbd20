import { describe, expect, it } from 'vitest'
import { headerLines, parseVersionLine, summaryLines, RECORD_LIMIT } from './systemInfo'

const t = (k: string) => `[${k}]`

describe('version line', () => {
  it.each([
    ['Version: 2.0.7 Build: 26102215 VersionType: release', { version: '2.0.7', build: '26102215', type: 'release' }],
    ['Version: 3.1 Build: 7 VersionType: beta', { version: '3.1', build: '7', type: 'beta' }],
    ['garbage', { version: '', build: '', type: '' }],
  ])('%s', (line, parts) => {
    expect(parseVersionLine(line)).toEqual(parts)
  })
})

describe('header', () => {
  it.each([
    [{ osName: 'NXP i.MX', osVersion: '5.15.52-2.1.0' }, 'Yocto 4.0'],
    [{ osName: 'NXP i.MX', osVersion: '6.1.1' }, 'Yocto 4.2'],
    [{ osName: 'Ubuntu', osVersion: '22.04.4 LTS' }, 'Ubuntu Version'],
  ])('%j', (info, title) => {
    expect(headerLines(info, 'Version').title).toBe(title)
  })
})

describe('device summary', () => {
  const version = { version: '2.0.7', build: '', type: 'release' }

  it('lists disks, networks and missing values the agreed way', () => {
    const lines = summaryLines(
      { arch: 'x86_64', processor: 'Intel', memory: '16', secureboot: false, disk: [{ sda: '128' }], network: [{ eth0: '10.0.0.5' }, { wlan0: '10.0.0.6' }] },
      version,
      t,
    )
    const byTitle = Object.fromEntries(lines.map((l) => [l.title, l.html]))
    expect(byTitle['deviceInformation.memory']).toBe('16 GB')
    expect(byTitle['deviceInformation.secureBoot']).toBe('[osrefinement.realTime.result.disable]')
    expect(byTitle['deviceInformation.systemBootAt']).toBe('-')
    expect(byTitle['deviceInformation.disk']).toBe('▶ sda: 128 GB')
    expect(byTitle['deviceInformation.network']).toBe('▶ eth0: 10.0.0.5<br>▶ wlan0: 10.0.0.6')
    expect(byTitle['deviceInformation.appVersion']).toBe('2.0.7.-')
  })

  it('shows the aarch64 fields and no application version when none is known', () => {
    const lines = summaryLines({ arch: 'aarch64', modelname: 'Box', cputemperature: '41' }, { version: '', build: '', type: '' }, t)
    expect(lines.map((l) => l.title)).toEqual([
      'deviceInformation.modelName',
      'deviceInformation.processor',
      'deviceInformation.memory',
      'deviceInformation.CPUTemperature',
      'deviceInformation.serialNumber',
      'deviceInformation.softwareVersion',
      'deviceInformation.systemBootAt',
      'deviceInformation.disk',
      'deviceInformation.network',
    ])
  })

  it('removes scripts and event attributes from values', () => {
    const lines = summaryLines(
      { arch: 'x86_64', processor: '<img src=x onerror="alert(1)"><b>Intel</b><script>alert(2)</script>', network: [{ '<script>x</script>eth0': '<svg onload=alert(3)>' }] },
      version,
      t,
    )
    const all = lines.map((l) => l.html).join('\n')
    expect(all).toContain('<b>Intel</b>')
    expect(all).not.toMatch(/onerror|onload|<script/i)
  })

  it('marks a model name cut at the record limit and gives the CPU temperature its unit', () => {
    const cut = 'NVIDIA Jetson Orin NX Engineering Reference Developer Kit'.slice(0, RECORD_LIMIT)
    const info = { arch: 'aarch64', modelname: cut, platform: cut, cputemperature: '47.5' }
    const byTitle = Object.fromEntries(summaryLines(info, version, t).map((l) => [l.title, l]))
    expect(byTitle['deviceInformation.modelName']).toMatchObject({ html: `${cut}…`, cut: true })
    expect(byTitle['deviceInformation.CPUTemperature'].html).toBe('47.5 °C')
    expect(headerLines(info, 'Version').lines[3]).toMatchObject({ value: `${cut}…`, cut: true })

    const whole = summaryLines({ arch: 'aarch64', modelname: 'Jetson Nano', cputemperature: 'n/a' }, version, t)
    expect(whole[0]).toEqual({ title: 'deviceInformation.modelName', html: 'Jetson Nano' })
    expect(whole[3].html).toBe('n/a')
  })
})
