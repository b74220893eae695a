#!/usr/bin/env bash
# Builds the download library and its tests with ThreadSanitizer into
# build/tsan and runs the netcask tests there (the browser thread, the job
# table and the kit meet across threads). Starts the loopback servers when
# scripts/servers.sh exists. The last line printed is CTest's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_TSAN_BUILD_DIR:-$top/build/tsan}
jobs=${VX_JOBS:-$(nproc)}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_TSAN=ON -DVX_SANITIZE=OFF -DVX_BENCH=OFF >/dev/null
targets=(netcask netcask_dlm_tests netcask_dlm_internal_tests kvhost_tests)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

if [ -x "$top/scripts/servers.sh" ]; then
  "$top/scripts/servers.sh" start >/dev/null
fi

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(NetcaskExportsTest|NetcaskTest|NginxTest|FaultTest|SharedServersTest|Dlm|StartedLibrary|KvhostTest)' "$@" 2>&1 |
  tee ctest-tsan.log
exit "${PIPESTATUS[0]}"
