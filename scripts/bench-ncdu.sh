#!/usr/bin/env bash
# Times ravlin import of ncdu's export of a large tree, and the export of
# the catalog for ncdu, with their peak memory.
#
#   scripts/bench-ncdu.sh [--tree DIR] [--runs N] [--out DIR]
#
# The tree (default /tmp/ravlin-tree, made by scripts/bench-scan.sh or
# bench/tools/make_tree) is exported once with `ncdu -0 -e -x -o` into --out
# (default: a new folder under /tmp, kept and named at the end), and
# gzip-compressed beside it. Timed with hyperfine: `ravlin import` of the
# plain and of the compressed export (each replacing the catalog of the
# previous run), `ravlin export --format ncdu` of that catalog, and
# `ncdu -f` reading the export back, for scale. Then the peak memory (GNU
# time) of each ravlin command. BUILD selects the build folder (default
# build/default).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$repo/build/default}
tree=/tmp/ravlin-tree
runs=5
out=
while [[ $# -gt 0 ]]; do
    case $1 in
        --tree) tree=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        -h | --help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
for tool in ncdu hyperfine gzip /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/deps.sh bench)" >&2; exit 2; }
done
[[ -d $tree ]] || { echo "no tree at $tree (scripts/bench-scan.sh makes one)" >&2; exit 2; }
ravlin=$build/cli/ravlin
[[ -x $ravlin ]] || { echo "no $ravlin: build first" >&2; exit 2; }
out=${out:-$(mktemp -d /tmp/ravlin-bench-ncdu-XXXXXX)}
mkdir -p "$out/cats"

echo "== ncdu -e -x -o of $tree"
ncdu -0 -e -x -o "$out/tree.json" "$tree" 2>/dev/null
gzip -1 -c "$out/tree.json" >"$out/tree.json.gz"
ls -l "$out/tree.json" "$out/tree.json.gz"

hyperfine --warmup 1 --runs "$runs" --export-markdown "$out/times.md" \
    "$ravlin -C $out/cats import --force tree $out/tree.json" \
    "$ravlin -C $out/cats import --force treez $out/tree.json.gz" \
    "$ravlin -C $out/cats export tree --format ncdu --force -o $out/export.json" \
    "ncdu -0 -f $out/tree.json -o /dev/null"

echo "== peak memory (GNU time, maximum resident set size)"
peak() {
    /usr/bin/time -f "%M KiB  $*" "$@" >/dev/null
}
peak "$ravlin" --version
peak "$ravlin" -C "$out/cats" import --force tree "$out/tree.json"
peak "$ravlin" -C "$out/cats" import --force treez "$out/tree.json.gz"
peak "$ravlin" -C "$out/cats" export tree --format ncdu --force -o "$out/export.json"
echo "results in $out"
