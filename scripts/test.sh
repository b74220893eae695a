#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# starts the loopback servers and a virtual display the tests need, and runs
# every test through CTest. The last line printed is CTest's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$top/build/sanitize}
jobs=${VX_JOBS:-$(nproc)}

# One style for every C and C++ file (.clang-format), checked before building.
"$top/scripts/format.sh"

# Warnings are errors here, so a new one fails the run instead of scrolling past.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=ON -DVX_WERROR=ON -DVX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# Every parser's fuzz target runs for a share of one bounded time budget
# (clang and libFuzzer, scripts/fuzz.sh); VX_FUZZ_SECONDS=0 skips them.
if [ "${VX_FUZZ_SECONDS:-150}" -gt 0 ]; then
  VX_JOBS=$jobs "$top/scripts/fuzz.sh" || { echo "fuzzing found a fault"; exit 1; }
fi

# The Debian package, from a release build of its own (build/package); the
# package test checks it in a temporary root.
echo "building the Debian package"
VX_PACKAGE_DEB=$(VX_JOBS=$jobs "$top/scripts/package.sh" | tail -n 1)
export VX_PACKAGE_DEB

cleanup() {
  [ -x "$top/scripts/servers.sh" ] && "$top/scripts/servers.sh" stop >/dev/null 2>&1 || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ -x "$top/scripts/servers.sh" ]; then
  "$top/scripts/servers.sh" start
fi

# End-to-end tests need an X display; give them a private Xvfb when none is set.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 110); do
    if [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# The download library's threaded tests once more under ThreadSanitizer;
# VX_TSAN_RUN=0 skips them.
if [ "${VX_TSAN_RUN:-1}" != 0 ]; then
  echo "running the download library's tests under ThreadSanitizer"
  "$top/scripts/tsan.sh" > "$top/build/tsan.log" 2>&1 || { tail -n 80 "$top/build/tsan.log"; echo "ThreadSanitizer run failed"; exit 1; }
  grep -E 'tests passed' "$top/build/tsan.log" | tail -n 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300 "$@" 2>&1 | tee ctest.log
# ctest's own status, not tee's
exit "${PIPESTATUS[0]}"
