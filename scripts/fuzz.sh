#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs them, up to
# VX_JOBS at once (default: all cores), sharing one time budget:
# VX_FUZZ_SECONDS of wall-clock time in all (default 150), each target
# getting budget / ceil(targets / parallel runs) seconds; VX_FUZZ_EACH sets
# the seconds per target instead (a longer manual run). Arguments name the
# targets to run (default: every one). Each target starts from its seed
# corpus in the repository and keeps what it finds in build/fuzz/work/NAME,
# emptied first unless VX_FUZZ_KEEP=1 (so the budget is not spent reading
# an earlier run's inputs).
# Prints the inputs each target tried; an input that fails is saved under
# build/fuzz/artifacts/ and the script exits 1 (copy the input into the
# target's corpus directory as a regression case once the fault is mended).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fuzz_build=${VX_FUZZ_BUILD_DIR:-$top/build/fuzz}
jobs=${VX_JOBS:-$(nproc)}
budget=${VX_FUZZ_SECONDS:-150}

if ! command -v clang++ >/dev/null; then
  echo "no clang++: fuzzing skipped"
  exit 0
fi
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_FUZZ=ON -DVX_BENCH=OFF >/dev/null
cmake --build "$fuzz_build" -j "$jobs" --target fuzz_all >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$fuzz_build"/fuzz/*.corpus; do targets+=("$(basename "$f" .corpus)"); done
fi
count=${#targets[@]}
rounds=$(( (count + jobs - 1) / jobs ))
each=${VX_FUZZ_EACH:-$(( budget / rounds ))}
[ "$each" -ge 1 ] || each=1
echo "fuzzing ${count} targets for ${each}s each, ${jobs} at a time"

mkdir -p "$fuzz_build/work" "$fuzz_build/artifacts"
run_one() {
  local name=$1 corpus=()
  mapfile -t corpus < "$fuzz_build/fuzz/$name.corpus"
  [ "${VX_FUZZ_KEEP:-0}" = 1 ] || rm -rf "$fuzz_build/work/$name"
  mkdir -p "$fuzz_build/work/$name"
  local status=0 dict=()
  [ -f "$fuzz_build/fuzz/$name.dict" ] && dict=(-dict="$fuzz_build/fuzz/$name.dict")
  (cd "$fuzz_build/work" && "$fuzz_build/fuzz/fuzz_$name" -max_total_time="$each" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$fuzz_build/artifacts/$name-" \
      "${dict[@]}" "$fuzz_build/work/$name" "${corpus[@]}") > "$fuzz_build/work/$name.log" 2>&1 || status=$?
  echo "$status" > "$fuzz_build/work/$name.status"
}

for name in "${targets[@]}"; do
  [ -x "$fuzz_build/fuzz/fuzz_$name" ] || { echo "no fuzz target $name"; exit 1; }
  rm -f "$fuzz_build/work/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  status=$(cat "$fuzz_build/work/$name.status" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_build/work/$name.log" | tail -n 1)
  if [ "$status" != 0 ]; then
    failed=1
    echo "---- fuzz target $name failed (exit $status); its log ends:"
    tail -n 40 "$fuzz_build/work/$name.log"
    grep -h 'Test unit written to' "$fuzz_build/work/$name.log" || true
    echo "(once mended, add the input to $(head -n 1 "$fuzz_build/fuzz/$name.corpus"))"
  else
    echo "fuzz target $name: ${runs:-?} inputs in ${each}s"
  fi
done
exit "$failed"
