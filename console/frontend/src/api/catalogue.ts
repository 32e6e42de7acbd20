/**
 * The hub calls the pages make. Names from pages are encoded as one path
 * segment or query value each, so a name can never reach another address.
 */
import { request } from './http'

const seg = encodeURIComponent

export interface PluginListBody {
  plugins?: string[]
}
export interface ResultBody<T = Record<string, unknown>> {
  result?: T
  message?: string
}

export const plugins = {
  list: () => request<PluginListBody>('GET', '/api/v1/plugins/list'),
  systeminfo: (plugin: string) => request<ResultBody>('GET', `/api/v1/${seg(plugin)}/systeminfo`),
  capability: (plugin: string) => request<ResultBody>('GET', `/api/v1/${seg(plugin)}/capability`),
}

export const lockdown = {
  statePath: (item: string) => `/api/v1/lockdown/state?item=${seg(item)}`,
  actionPath: (name: string) => `/api/v1/lockdown/${seg(name)}`,
  getState: (item: string) => request<ResultBody>('GET', lockdown.statePath(item)),
  postAction: (name: string, body: unknown) => request<ResultBody>('POST', lockdown.actionPath(name), body),
}

export const osrefinement = {
  statePath: (item: string) => `/api/v1/osrefinement/state?item=${seg(item)}`,
  actionPath: (name: string) => `/api/v1/osrefinement/${seg(name)}`,
  getState: (item: string) => request<ResultBody>('GET', osrefinement.statePath(item)),
  postState: (item: string, body?: unknown) => request<ResultBody>('POST', osrefinement.statePath(item), body),
  postAction: (name: string, body: unknown) => request<ResultBody>('POST', osrefinement.actionPath(name), body),
}

export const toolbench = {
  getAction: (category: string, tool: string, action: string) =>
    request<ResultBody>('GET', `/api/v1/toolbench/${seg(category)}/${seg(tool)}/${seg(action)}`),
  postAction: (category: string, tool: string, action: string, body?: unknown) =>
    request<ResultBody>('POST', `/api/v1/toolbench/${seg(category)}/${seg(tool)}/${seg(action)}`, body ?? {}),
}
