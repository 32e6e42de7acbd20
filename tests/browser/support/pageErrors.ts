/**
 * Watches a page for what must fail a browser test: an uncaught page error,
 * and a request that failed or was answered 4xx/5xx without the test saying
 * it expects that (`expectFailure`). Call `assertClean()` at the end of a test.
 */
import type { Page, Request, Response } from 'playwright-core'

export interface PageWatch {
  /** Everything unexpected seen so far, one line each. */
  readonly problems: string[]
  /** Lets requests whose URL matches fail (e.g. a change the test makes the device refuse). */
  expectFailure(url: RegExp): void
  /** Throws with every unexpected problem listed; clears the list. */
  assertClean(): void
  /** Stops watching. */
  dispose(): void
}

export function watchPage(page: Page): PageWatch {
  const problems: string[] = []
  const expected: RegExp[] = []
  // A hub without the settings route leaves the console on its default wait.
  const optional = [/\/api\/v1\/hub\/settings$/]
  const allowed = (url: string) => [...optional, ...expected].some((re) => re.test(url))
  const onError = (e: Error) => problems.push(`page error: ${e.message}`)
  const onFailed = (r: Request) => {
    // A navigation away aborts what was in flight; that is not the page's fault.
    if (r.failure()?.errorText === 'net::ERR_ABORTED') return
    if (!allowed(r.url())) problems.push(`request failed: ${r.method()} ${r.url()} (${r.failure()?.errorText})`)
  }
  const onResponse = (r: Response) => {
    if (r.status() >= 400 && !allowed(r.url())) problems.push(`HTTP ${r.status()}: ${r.request().method()} ${r.url()}`)
  }
  page.on('pageerror', onError)
  page.on('requestfailed', onFailed)
  page.on('response', onResponse)
  return {
    problems,
    expectFailure: (url) => void expected.push(url),
    assertClean() {
      const found = problems.splice(0)
      if (found.length) throw new Error(`unexpected in the page:\n${found.join('\n')}`)
    },
    dispose() {
      page.off('pageerror', onError)
      page.off('requestfailed', onFailed)
      page.off('response', onResponse)
    },
  }
}
