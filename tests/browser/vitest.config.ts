// The browser end-to-end suite: headless Chromium against the hub (the staged
// one when it is built, else the fixture hub of support/fixtureHub.ts).
// One file at a time: each drives a whole browser on a small machine.
// A plain object: this folder has no node_modules of its own to import from;
// run it from console/frontend with --config.
export default {
  root: __dirname,
  test: {
    environment: 'node',
    include: ['**/*.test.ts'],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
}
