#!/usr/bin/env bash
# Builds the programs for /usr in a release build of their own and the Debian
# package from them with CPack. Prints the package's path as its last line.
# VX_PACKAGE_BUILD_DIR (default build/package) and VX_JOBS as scripts/test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_PACKAGE_BUILD_DIR:-$top/build/package}
jobs=${VX_JOBS:-$(nproc)}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVX_TESTS=OFF -DVX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { grep -E -B2 -A8 'error|Error' "$build/build.log" | head -n 60; exit 1; }
rm -f "$build"/korvex_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { tail -n 40 "$build/cpack.log"; exit 1; }
ls "$build"/korvex_*.deb
