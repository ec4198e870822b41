#!/usr/bin/env bash
# Checks that every C++ source and header is formatted as .clang-format
# says (the fuzz corpora are data, not sources). Prints the places that
# differ and fails; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.h' '*.cpp' ':!:fuzz/corpus/**')
else
  mapfile -t files < <(find . \( -path ./build -o -path ./fuzz/corpus \) -prune -o \
                         \( -name '*.h' -o -name '*.cpp' \) -print)
fi
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format says"
