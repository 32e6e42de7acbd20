/**
 * The keys an operator may pick as breakout key (keyboard filter and shell
 * launcher). The plugin reports the key the other feature already uses; that
 * one cannot be picked here, so the two never share a key.
 */

const range = (from: number, to: number, name: (i: number) => string) =>
  Array.from({ length: to - from + 1 }, (_, i) => name(from + i))

export const BREAKOUT_KEYS: readonly string[] = [
  'Disable',
  ...range(65, 90, (c) => String.fromCharCode(c)),
  ...range(0, 9, String),
  '、', '-', '=', '[', '/', ']', ',',
  'Space', 'Tab', 'Caps Lock', 'LShift', 'RShift', 'Ctrl', 'Alt', 'Enter',
  ...range(1, 12, (i) => `F${i}`),
  'NUM', 'NUM -', 'NUM +',
  ...range(0, 9, (i) => `NUM ${i}`),
  'Backspace', 'Windows', 'Esc', 'Scroll Lock', 'Delete', 'Insert', 'Home', 'End', 'Page Up', 'Page Down',
  'Up Arrow', 'Down Arrow', 'Left Arrow', 'Right Arrow', 'Context Menu', 'Print Screen', 'Pause/Break',
]

export interface KeyChoice {
  value: string
  disabled: boolean
}

/** Every breakout key, the one in use elsewhere (`taken`) unselectable. */
export function breakoutChoices(taken: unknown): KeyChoice[] {
  const blocked = typeof taken === 'string' && taken !== '' && taken !== 'Disable' ? taken : undefined
  return BREAKOUT_KEYS.map((value) => ({ value, disabled: value === blocked }))
}

/**
 * The key to show first: the state's key when it is one of the choices
 * (on a Windows host the state sends {selected, keys}), else "Disable".
 */
export function currentBreakoutKey(state: unknown): string {
  const key =
    typeof state === 'object' && state !== null ? (state as { selected?: unknown }).selected : state
  return typeof key === 'string' && BREAKOUT_KEYS.includes(key) ? key : 'Disable'
}
