#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is in the tree's one style
# (.clang-format at the top); `--fix` rewrites the files that are not.
# Prints the files out of style and exits 1 when there are any.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path ./build -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0)
fi
if [ "${1:-}" = --fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 clang-format -i
  exit 0
fi
bad=$(printf '%s\0' "${files[@]}" |
      xargs -0 -P "$(nproc)" -I{} sh -c 'clang-format --dry-run --Werror "$1" 2>/dev/null || echo "$1"' _ {} | sort)
if [ -n "$bad" ]; then
  echo "out of style (bash scripts/format.sh --fix):"
  echo "$bad" | sed 's/^/  /'
  exit 1
fi
echo "format: ${#files[@]} files in style"
