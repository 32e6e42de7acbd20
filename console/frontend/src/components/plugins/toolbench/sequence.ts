/** The Sequence page's plans, its run body and the rows of its steps table. */
import type { Fields } from './api'
import { wholeNumber } from './homeTools'
import { num } from './formats'

export interface Plan {
  id: string
  name: string
  mode: string
  onFail: string
}

/** The "sequence_runner" section of the last run parameters. */
export interface SequenceParams {
  selectedPlan: string
  timeoutSec: string
  loops: string
}
export const SEQUENCE_DEFAULTS: SequenceParams = { selectedPlan: '', timeoutSec: '0', loops: '1' }

const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export function readPlans(listed: Fields[]): Plan[] {
  return listed
    .map((p) => ({
      id: str(p.id),
      name: str(p.name) || str(p.id),
      mode: str(p.mode) || 'sequential',
      onFail: str(p.on_fail) || 'stop',
    }))
    .filter((p) => p.id)
}

/** "continue_on_error" -> "Continue On Error". */
export function modeTitle(word: string): string {
  return word
    .split('_')
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ')
}

/** The stored plan while it still exists, else the first one. */
export function pickPlan(plans: Plan[], stored: string): string {
  return (plans.find((p) => p.id === stored) ?? plans[0])?.id ?? ''
}

export function sequenceBody(plan: string, p: SequenceParams) {
  return { testplan: plan, timeout_sec: wholeNumber(p.timeoutSec) ?? 0, loops: wholeNumber(p.loops) ?? 0 }
}

export interface StepRow {
  index: number
  name: string
  /** The id, shown below the name when it differs. */
  id: string
  state: string
  iteration: number
  pass: number
  fail: number
  lastResult: string
  log: string
}

const count = (v: unknown) => (Number.isFinite(num(v)) ? num(v) : 0)

export function stepRows(steps: Fields[]): StepRow[] {
  return steps.map((s, i) => {
    const id = str(s.id)
    return {
      index: i + 1,
      name: str(s.name) || id || '-',
      id,
      state: str(s.state).trim().toLowerCase() || 'pending',
      iteration: count(s.iteration),
      pass: count(s.pass_count),
      fail: count(s.fail_count),
      lastResult: str(s.last_result) || str(s.result) || '-',
      log: str(s.log).trim(),
    }
  })
}
