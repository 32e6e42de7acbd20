/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

/** Filled in at build time from package.json and the build settings. */
declare const __APP_VERSION__: string
declare const __APP_BUILD__: string
