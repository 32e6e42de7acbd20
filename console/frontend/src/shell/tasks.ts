/**
 * The long work under way, for the header's task indicator: long changes
 * (their progress covers) and Toolbench runs, each with its start time and, when
 * known, its progress. A page reports what it follows; a task whose page was
 * left stays listed as no longer followed (the device is still at it) until its
 * page, opened again, follows or ends it.
 */
import { reactive } from 'vue'

export interface Task {
  /** One per kind of work ("progress:Software update", "toolbench:cpu_stress"). */
  id: string
  /** What runs, in the operator's language. */
  label: string
  /** The page that follows it (a route path), for the indicator's link. */
  route: string
  startedAt: number
  /** 0 to 100, when the work reports it. */
  percent?: number
  /** Its page was left: the last progress may be behind. */
  unfollowed?: boolean
}

export const tasks = reactive(new Map<string, Task>())

/** Starts listing `id` (or follows it again, keeping its start time). */
export function startTask(id: string, label: string, route: string, now = Date.now()): void {
  const known = tasks.get(id)
  tasks.set(id, { id, label, route, startedAt: known?.startedAt ?? now, percent: known?.percent })
}

export function taskProgress(id: string, percent: number): void {
  const task = tasks.get(id)
  if (task) task.percent = Math.max(0, Math.min(100, Math.round(percent)))
}

/** Its page was left while it ran. */
export function unfollowTask(id: string): void {
  const task = tasks.get(id)
  if (task) task.unfollowed = true
}

export function endTask(id: string): void {
  tasks.delete(id)
}

/** "4:05" or "1:02:03". */
export function elapsed(fromMs: number, now = Date.now()): string {
  const s = Math.max(0, Math.floor((now - fromMs) / 1000))
  const two = (n: number) => String(n).padStart(2, '0')
  const h = Math.floor(s / 3600)
  const m = Math.floor((s % 3600) / 60)
  return h ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`
}
