#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer) and runs every fuzz target for
# the given number of seconds (default 60) on its committed seed corpus.
# New inputs go to build/fuzz/corpus/NAME; crashes to build/fuzz/crashes/.
# Further arguments go to libFuzzer as they stand (e.g. -jobs=1). An input
# that runs longer than 10 seconds counts as a hang.
set -euo pipefail
seconds=${1:-60}
shift || true
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${RAVLIN_BUILD_JOBS:-8}"
shopt -s nullglob
found=0
status=0
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  found=1
  mkdir -p "build/fuzz/corpus/$name" build/fuzz/crashes
  seeds="fuzz/corpus/$name"
  [[ -d "$seeds" ]] || seeds=""
  echo "== $name for ${seconds}s"
  "build/fuzz/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -artifact_prefix=build/fuzz/crashes/ "$@" "build/fuzz/corpus/$name" $seeds || status=1
done
[[ $found -eq 1 ]] || echo "no fuzz targets"
# A crash in one target does not keep the others from running; it still
# fails the script.
exit $status
