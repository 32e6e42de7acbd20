/**
 * The Home page's tools, the rules of their Run, Stop and Reset buttons, and
 * the bodies their runs send.
 */
import type { Fields } from './api'
import { stateWord } from './toolState'

export type HomeToolId = 'cpu_stress' | 'memory_stress' | 'onoff_test'

export interface HomeTool {
  id: HomeToolId
  title: string
  kind: string
  category: string
  tool: string
}

export const HOME_TOOLS: HomeTool[] = [
  { id: 'cpu_stress', title: 'CPU Stress', kind: 'Stress validation', category: 'stress', tool: 'cpu_stress' },
  { id: 'memory_stress', title: 'Memory Stress', kind: 'Stress validation', category: 'stress', tool: 'memory_stress' },
  { id: 'onoff_test', title: 'On / Off Test', kind: 'Power validation', category: 'power', tool: 'onoff_test' },
]

/** The "stress" section of the last run parameters (texts, as typed). */
export interface StressParams {
  cpu_stress: { cpu_count: string; duration: string }
  memory_stress: { size: string; loops: string }
}
export const STRESS_DEFAULTS: StressParams = {
  cpu_stress: { cpu_count: '1', duration: '0' },
  memory_stress: { size: '500M', loops: '1' },
}

export interface OnoffParams {
  delay: string
  allowPowerOff: boolean
}
export const ONOFF_DEFAULTS: OnoffParams = { delay: '60', allowPowerOff: false }
export const MIN_POWEROFF_DELAY = 30

/** A whole number written in decimal (blanks around it allowed); undefined otherwise. */
export function wholeNumber(v: unknown): number | undefined {
  const t = typeof v === 'number' ? String(v) : typeof v === 'string' ? v.trim() : ''
  return /^\d+$/.test(t) ? Number(t) : undefined
}

const AT_WORK = ['running', 'stopping']
const ONOFF_ACTIVE = ['running', 'stopping', 'bypassed']

/** Run may be pressed: not busy and not at work (the on/off test's own rules in `onoffRun`). */
export function canRun(state: Fields | undefined, busy: boolean): boolean {
  return !busy && !AT_WORK.includes(stateWord(state))
}

export function canStop(id: HomeToolId, state: Fields | undefined, busy: boolean): boolean {
  return !busy && (id === 'onoff_test' ? ONOFF_ACTIVE : AT_WORK).includes(stateWord(state))
}

/** The boot count may be reset while the on/off test is neither busy nor active. */
export function canResetBoots(state: Fields | undefined, busy: boolean): boolean {
  return !busy && !ONOFF_ACTIVE.includes(stateWord(state))
}

export function delayValid(delay: string): boolean {
  const n = wholeNumber(delay)
  return n !== undefined && n >= MIN_POWEROFF_DELAY
}

/**
 * What pressing the on/off test's Run does: nothing without "Allow power-off",
 * the settings dialog when the run is not allowed (a bad delay), else the body.
 */
export function onoffRun(
  state: Fields | undefined,
  busy: boolean,
  p: OnoffParams,
): 'ignore' | 'settings' | { poweroff_delay_sec: number } {
  const allowed = p.allowPowerOff && canRun(state, busy) && delayValid(p.delay)
  if (allowed) return { poweroff_delay_sec: Number(p.delay.trim()) }
  return p.allowPowerOff ? 'settings' : 'ignore'
}

export function cpuBody(p: StressParams['cpu_stress']): { cpu_count: number; duration: number } {
  const count = wholeNumber(p.cpu_count)
  const duration = wholeNumber(p.duration)
  return { cpu_count: count !== undefined && count > 0 ? count : 1, duration: duration ?? 0 }
}

export function memoryBody(p: StressParams['memory_stress']): { size: string; loops: number } {
  const size = p.size.trim()
  return { size: size || '500M', loops: wholeNumber(p.loops) ?? 1 }
}

/** The parameters a run sent, as the texts the "stress" section keeps. */
export function stressSection(
  current: StressParams,
  id: 'cpu_stress' | 'memory_stress',
  body: Record<string, number | string>,
): StressParams {
  const sent = Object.fromEntries(Object.entries(body).map(([k, v]) => [k, String(v)]))
  return { ...current, [id]: { ...current[id], ...sent } }
}
