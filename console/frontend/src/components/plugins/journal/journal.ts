/**
 * The change journal as the page reads it: the agent's journal routes
 * (history, show, undo) and the pure helpers the page draws with.
 */
import { request } from '../../../api/http'

export interface JournalEntry {
  id: number
  time: number
  uid: number | null
  client: string
  plugin: string
  action: string
  body: unknown
  status: number | null
  duration_ms: number | null
  outcome: string
  undoes: number | null
  undone_by: number | null
  images: number
}

export interface JournalChange {
  kind: string
  target: string
  existed: boolean
  exists_after?: boolean | null
  secret: boolean
  diff?: string
  before?: string | null
  mode?: string
}

interface Result<T> {
  result?: T & { status?: number; errmsg?: string | string[] }
}

/** The result's error text, or nothing when it succeeded. */
export function resultError(result: { status?: number; errmsg?: string | string[] } | undefined): string | undefined {
  if (!result) return 'no answer'
  if (result.status === undefined || result.status === 200) return undefined
  const text = Array.isArray(result.errmsg) ? result.errmsg.join('; ') : result.errmsg
  return text ?? `status ${result.status}`
}

export const PAGE_SIZE = 20

export async function loadHistory(offset: number, plugin: string): Promise<JournalEntry[]> {
  const query = new URLSearchParams({ offset: String(offset), limit: String(PAGE_SIZE) })
  if (plugin) query.set('plugin', plugin)
  const answer = await request<Result<{ entries: JournalEntry[] }>>('GET', `/api/v1/journal/history?${query}`)
  const error = resultError(answer?.result)
  if (error) throw new Error(error)
  return answer?.result?.entries ?? []
}

export async function loadEntry(id: number): Promise<JournalChange[]> {
  const answer = await request<Result<{ changes: JournalChange[] }>>('GET', `/api/v1/journal/show?entry=${id}`)
  const error = resultError(answer?.result)
  if (error) throw new Error(error)
  return answer?.result?.changes ?? []
}

export interface UndoAnswer {
  restored: string[]
  followups: string[]
  restart_needed: boolean
  changed?: string[]
}

/** Undo of entry `id`; a refusal (409) comes back with the changed files. */
export async function undoEntry(id: number, force: boolean): Promise<{ ok: boolean; error?: string; answer?: UndoAnswer }> {
  const answer = await request<Result<UndoAnswer>>('POST', '/api/v1/journal/undo', { entry: id, force })
  const error = resultError(answer?.result)
  return { ok: !error, error, answer: answer?.result }
}

/** One line of a diff with the class that colours it. */
export interface DiffLine {
  text: string
  kind: 'add' | 'del' | 'hunk' | 'head' | 'same'
}

export function diffLines(diff: string): DiffLine[] {
  return diff
    .split('\n')
    .filter((line, i, all) => line !== '' || i < all.length - 1)
    .map((text) => {
      if (text.startsWith('+++') || text.startsWith('---')) return { text, kind: 'head' }
      if (text.startsWith('@@')) return { text, kind: 'hunk' }
      if (text.startsWith('+')) return { text, kind: 'add' }
      if (text.startsWith('-')) return { text, kind: 'del' }
      return { text, kind: 'same' }
    })
}

/** Whether an entry can be taken back from the page. */
export function undoable(entry: JournalEntry): boolean {
  return entry.images > 0 && entry.undone_by === null && entry.outcome !== 'running' && entry.outcome !== 'accepted'
}

export function formatTime(seconds: number): string {
  const d = new Date(seconds * 1000)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
}
