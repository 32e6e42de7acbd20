#!/usr/bin/env bash
# Cross-compiles the shipped programs for arm64 into BUILD_DIR (no tests, no
# sanitizer) against the cached sysroot, and prints BUILD_DIR. The console UI
# is taken from UI_DIR, a native build's: it is the same on every architecture.
# Usage: cross/build.sh BUILD_DIR UI_DIR [cmake arguments...]
#   The sysroot lives beside BUILD_DIR (cross/sysroot.sh makes it once).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
mkdir -p "${1:?usage: cross/build.sh BUILD_DIR UI_DIR}"
build=$(cd "$1" && pwd)
ui=$(cd "${2:?usage: cross/build.sh BUILD_DIR UI_DIR}" && pwd)
shift 2

sysroot=$(bash "$here/sysroot.sh" "$(dirname "$build")")
# A build configured against an older sysroot keeps that one's paths in its cache.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qxE "KESTRUM_SYSROOT:[A-Z]+=$sysroot" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# The package strips what it ships: debug information would only cost compile
# time (about a third of it), the code is the same without it.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-aarch64.cmake" \
  -DKESTRUM_SYSROOT="$sysroot" -DKESTRUM_UI_PREBUILT="$ui" \
  -DKESTRUM_BUILD_TESTS=OFF -DKESTRUM_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" "$@" >&2
cmake --build "$build" >&2
echo "$build"
