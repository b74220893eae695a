#!/usr/bin/env bash
# Regenerates the sample scenes from the models we author: writes the
# source models with models/make-models.py, then converts them with
# vxs-convert. Uses $VXS_CONVERT if set, else builds vxs-convert in
# build/examples. Writes here, or into $VXS_EXAMPLES_OUT (and its models/)
# when that is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
convert=${VXS_CONVERT:-}
if [ -z "$convert" ]; then
  cmake -S "$top" -B "$top/build/examples" -DCMAKE_BUILD_TYPE=Release -DVX_TESTS=OFF -DVX_BENCH=OFF >/dev/null
  cmake --build "$top/build/examples" -j "$(nproc)" --target vxs-convert >/dev/null
  convert="$top/build/examples/tools/vxs-convert/vxs-convert"
fi

out=${VXS_EXAMPLES_OUT:-$here}
mkdir -p "$out/models"
python3 "$here/models/make-models.py" "$out/models" "$out"

# The bracket: four levels (body, boss, bores, fasteners), the eight
# standard views and two views of our own. It opens looking into the L
# from the front right, off the diagonal so that the headlight, which
# follows the camera, shades the three plate faces differently.
"$convert" --no-progress --title "Korvex sample part: L bracket" --comment "millimetres, Z up" \
  --reference "BRK-100 rev A" --camera "-0.3,0.78,-0.55:0,0,1" \
  --level body=1 --level boss=2 --level holes=3 --level fasteners=4 \
  --views standard \
  --view "Underside:0.4,0.55,0.73:0,0,1:perspective:nuts below the base" \
  --view "Profile:0,1,0:0,0,1:parallel:the L seen end on" \
  "$out/models/bracket.obj" "$out/bracket.vxs"

# The robot arm: one level per part, clumps tagged depth first (base 1 ...
# finger_right 7, floor 8) as robot-arm.vxa expects. Its glTF is written
# Z-up, not with glTF's +Y, hence --up z.
"$convert" --no-progress --title "Korvex sample: robot arm" --comment "centimetres, Z up" \
  --reference "ARM-7 assembly" --levels node --views standard \
  --camera "-0.5,0.8,-0.33:0,0,1" --up z \
  "$out/models/robot-arm.gltf" "$out/robot-arm.vxs"

"$convert" --info "$out/bracket.vxs" | tail -1
"$convert" --info "$out/robot-arm.vxs" | tail -1
