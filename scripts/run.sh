#!/usr/bin/env bash
# Opens the sample bracket scene in vxview. Builds a Release tree first when
# the programs are missing or older than the sources. Without a display it
# says so and renders the view vxview would open with to a PNG with vxrender
# instead, and tells where the picture is.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_RELEASE_DIR:-$top/build/release}
scene=${1:-}

if [ -z "$scene" ]; then
  for candidate in "$top/examples/bracket.vxs" "$top"/examples/*.vxs; do
    if [ -f "$candidate" ]; then scene=$candidate; break; fi
  done
fi
if [ -z "$scene" ] || [ ! -f "$scene" ]; then
  echo "run.sh: no sample scene found in $top/examples (expected bracket.vxs)." >&2
  echo "run.sh: the samples are made by examples/make-examples.sh with vxs-convert." >&2
  exit 1
fi

need_build=0
# The import workers open meshes and CAD files for both programs.
for prog in vxview vxrender vx-import-worker vx-cad-worker; do
  exe=$(find "$build" -maxdepth 4 -type f -name "$prog" -perm -u+x 2>/dev/null | head -n1 || true)
  if [ -z "$exe" ]; then need_build=1; break; fi
  if [ -n "$(find "$top/vxview" "$top/platform" "$top/tools" -newer "$exe" \
              \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' \) 2>/dev/null | head -n1)" ]; then
    need_build=1; break
  fi
done
if [ "$need_build" = 1 ]; then
  echo "run.sh: building Release in $build ..."
  log="$build/run-build.log"
  mkdir -p "$build"
  if ! { cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_TESTS=OFF -DVX_BENCH=OFF &&
         cmake --build "$build" -j "$(nproc)" --target vxview; } >"$log" 2>&1; then
    echo "run.sh: the build failed; see $log" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  cmake --build "$build" -j "$(nproc)" --target vxrender vx-import-worker vx-cad-worker >>"$log" 2>&1 || true
fi
vxview_exe=$(find "$build" -maxdepth 4 -type f -name vxview -perm -u+x | head -n1)
vxrender_exe=$(find "$build" -maxdepth 4 -type f -name vxrender -perm -u+x 2>/dev/null | head -n1 || true)

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$vxview_exe" "$scene"
fi

echo "run.sh: no display (DISPLAY is not set), so vxview cannot open its window."
if [ -z "$vxrender_exe" ]; then
  echo "run.sh: vxrender is not built yet, so no picture can be made either." >&2
  echo "run.sh: on a desktop, run: $vxview_exe $scene" >&2
  exit 1
fi
out=${VX_RUN_PNG:-${TMPDIR:-/tmp}/$(basename "${scene%.vxs}").png}
# The view vxview opens with (the file's camera), fitted into 800 x 600.
if "$vxrender_exe" "$scene" --fit --size 800x600 -o "$out"; then
  echo "run.sh: rendered the sample's first view to $out"
else
  echo "run.sh: vxrender could not render $scene" >&2
  exit 1
fi
