#!/usr/bin/env bash
# Times `ravlin mount` against the real tree its catalog was scanned from:
# find over the mount and over the tree side by side (hyperfine, warm: the
# first walk of the mount, which fills the kernel's caches, is timed once
# on its own), du -s --apparent-size of the mount against the catalog's
# total, and the peak memory of the mount process.
#
#   scripts/bench-mount.sh [--catalog FILE.rvc] [--tree DIR] [--runs N]
#
# The defaults are the benchmark catalog /tmp/bench-cats/tree.rvc and the
# tree /tmp/ravlin-tree it was scanned from (scripts/bench-scan.sh makes
# both). The catalog is copied into a new folder under /tmp, mounted there
# and unmounted at the end, also when the script fails. Needs /dev/fuse
# and hyperfine. BUILD selects the build folder (default build/default).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$repo/build/default}
catalog=/tmp/bench-cats/tree.rvc
tree=/tmp/ravlin-tree
runs=10
while [[ $# -gt 0 ]]; do
  case $1 in
    --catalog) catalog=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "bench-mount.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
ravlin=$build/cli/ravlin
[[ -x $ravlin ]] || { echo "bench-mount.sh: no $ravlin; build first" >&2; exit 2; }
[[ -f $catalog && -d $tree ]] || { echo "bench-mount.sh: needs $catalog and $tree" >&2; exit 2; }

work=$(mktemp -d /tmp/ravlin-bench-mount.XXXXXX)
mkdir "$work/cats" "$work/mnt"
cp "$catalog" "$work/cats/"
name=$(basename "$catalog" .rvc)
"$ravlin" -C "$work/cats" mount "$work/mnt" --foreground 2>"$work/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  umount -l "$work/mnt" 2>/dev/null || fusermount3 -uz "$work/mnt" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  mountpoint -q "$work/mnt" && break
  sleep 0.1
done
mountpoint -q "$work/mnt" || { echo "bench-mount.sh: the mount did not come up" >&2; cat "$work/log" >&2; exit 1; }

echo "== first walk of the mount (cold caches)"
start=$(date +%s.%N)
entries=$(find "$work/mnt" | wc -l)
echo "$entries entries in $(echo "$(date +%s.%N) - $start" | bc) s"

echo "== find over the mount and over the tree (warm)"
hyperfine -N --warmup 1 --runs "$runs" \
  "sh -c 'find $work/mnt | wc -l'" "sh -c 'find $tree | wc -l'"

echo "== du -s --apparent-size against the catalog's total"
total=$("$ravlin" -C "$work/cats" export "$name" --format jsonl | head -n 1 |
  sed -n 's/.*"size":\([0-9]*\).*/\1/p')
bytes=$(du -sb "$work/mnt/$name" | cut -f1)
kilobytes=$(du -s --apparent-size "$work/mnt/$name" | cut -f1)
echo "catalog total $total bytes; du -sb $bytes; du -s --apparent-size $kilobytes KiB" \
  "(expected $(((total + 1023) / 1024)))"
[[ $bytes == "$total" ]] || echo "MISMATCH: du -sb differs from the catalog's total"

echo "== memory"
grep VmHWM "/proc/$server/status" | sed 's/^/mount process /'
/usr/bin/time -f "ravlin --version %M kB" "$ravlin" --version >/dev/null
echo "catalog file $(stat -c %s "$catalog") bytes"
