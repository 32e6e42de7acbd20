/**
 * Registry exclusions of a Windows host's write filter: a key is one of the
 * fixed roots plus a path of letters, digits, "-" and backslashes.
 */

export const REGISTRY_ROOTS: readonly string[] = [
  'HKEY_LOCAL_MACHINE\\',
  'HKEY_CURRENT_USER\\',
  'HKEY_CLASSES_ROOT\\',
  'HKEY_USERS\\',
  'HKEY_CURRENT_CONFIG\\',
  'HKEY_PERFORMANCE_DATA\\',
]

const NAME = /^[A-Za-z0-9-]+(\\[A-Za-z0-9-]+)*$/

/** The whole key, or undefined when the root or the name is not allowed. */
export function registryKey(root: string, name: string): string | undefined {
  if (!REGISTRY_ROOTS.includes(root)) return undefined
  const trimmed = name.trim().replace(/^\\+/, '')
  return NAME.test(trimmed) ? root + trimmed : undefined
}
