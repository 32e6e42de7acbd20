#!/usr/bin/env bash
# Console UI first route: gzip size and navigation-to-first-menu time in
# headless Chromium. Usage: bench/ui_first_menu_bench.sh BUILD_DIR
# Uses the staged tree (build/stage, or $KESTRUM_STAGE) when it holds the suite.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
export KESTRUM_SOURCE=$top KESTRUM_BUILD=$build
export KESTRUM_STAGE=${KESTRUM_STAGE:-$top/build/stage}
cd "$top/console/frontend"
exec npx vite-node ../../tests/browser/bench/firstMenu.ts
