#!/usr/bin/env bash
# Times Ravlin's scan and find side by side with the floor of a scan and
# with the usual tools, on one large tree of sparse files.
#
#   scripts/bench-scan.sh [--tree DIR] [--files N] [--dirs N] [--seed S]
#                         [--runs N] [--threads N] [--out DIR]
#                         [--before RAVLIN] [--scan-only]
#
# The tree (default /tmp/ravlin-tree, 1,000,000 files in 60,000 directories)
# is made once by bench/tools/make_tree and reused while its parameters,
# kept in DIR.params beside it, are the same. It must lie outside the
# repository. Everything the run writes (catalogs, the ncdu export, the
# plocate database, find's listing, the result tables) goes to --out
# (default: a new folder under /tmp), which is kept and named at the end.
#
# Timed, each with hyperfine on the warm tree:
#   scan:  ravlin scan --threads 1 and with its default threads, each into
#          a new catalog (the previous one is removed before every run);
#          with --before, the same two scans by that ravlin binary; the floor
#          (scan_floor) and the scanner's listing layer alone (scan_pool) on
#          1 and N threads; ncdu -x -o; du -s;
#          find -printf '%s %T@ %p\n'; fdfind -u
#   find:  ravlin find --count of a rare, a medium and a common substring
#          and one beyond ASCII, against grep -ci on find's listing and
#          plocate -i -c; a regular expression and a path against grep
# Then peak memory (GNU time) of each scanner, with that of
# "ravlin --version" beside it and subtracted from the ravlin scans, and
# the bytes per file of the catalog, the ncdu export and the plocate
# database. --scan-only skips the find timings.
#
# The ravlin commands are skipped, with a line saying so, while the build
# has no cli/ravlin. BUILD selects the build folder (default build/default,
# configured with the default preset when it does not exist); the tools and
# ravlin are brought up to date in it first.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$repo/build/default}
tree=/tmp/ravlin-tree
files=1000000
dirs=60000
seed=1
runs=5
threads=$(nproc)
out=
before=
scan_only=0

usage() {
    sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'
    exit "${1:-0}"
}
while [[ $# -gt 0 ]]; do
    case $1 in
        --tree) tree=$2; shift 2 ;;
        --files) files=$2; shift 2 ;;
        --dirs) dirs=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --before) before=$(realpath "$2"); shift 2 ;;
        --scan-only) scan_only=1; shift ;;
        -h|--help) usage 0 ;;
        *) echo "bench-scan: unknown argument: $1" >&2; usage 2 ;;
    esac
done

tree=$(realpath -m "$tree")
case $tree/ in
    "$repo"/*) echo "bench-scan: the tree must lie outside the repository: $tree" >&2; exit 2 ;;
esac

"$repo/scripts/deps.sh" bench

# Bring the tools (and ravlin, where the build has it) up to date, so that a
# stale build is never timed.
if [[ ! -f $build/CMakeCache.txt && $build == "$repo/build/default" ]]; then
    echo "== configuring $build" >&2
    cmake --preset default >/dev/null
fi
echo "== building the benchmark tools in $build" >&2
cmake --build "$build" --target make_tree scan_floor scan_pool >/dev/null
if ! cmake --build "$build" --target ravlin >/dev/null 2>&1; then
    echo "== this build has no ravlin target yet" >&2
fi
ravlin=$build/cli/ravlin
have_ravlin=0
if [[ -x $ravlin ]]; then
    have_ravlin=1
else
    echo "== $ravlin is not built yet: the ravlin scan and find timings are skipped" >&2
fi

# --- the tree ---------------------------------------------------------------
params="files=$files dirs=$dirs seed=$seed"
if [[ -e $tree ]]; then
    if [[ ! -f $tree.params || $(cat "$tree.params") != "$params" ]]; then
        echo "bench-scan: $tree exists but was not made with $params;" \
             "remove it (rm -rf --one-file-system $tree $tree.params) or pass --tree" >&2
        exit 2
    fi
    echo "== reusing $tree ($params)" >&2
else
    echo "== making $tree ($params)" >&2
    "$build/bench/make_tree" --files "$files" --dirs "$dirs" --seed "$seed" "$tree"
    echo "$params" >"$tree.params"
fi

if [[ -z $out ]]; then
    out=$(mktemp -d /tmp/ravlin-bench.XXXXXX)
else
    mkdir -p "$out"
fi
out=$(realpath "$out")

# Warm the tree once, so every tool below starts from the same cache.
"$build/bench/scan_floor" --threads "$threads" "$tree" >/dev/null

# --- scanning ---------------------------------------------------------------
scan_cmds=()
scan_names=()
scan_prepare=()
# A third argument names the catalog the command writes: it is removed
# before every run, so that each scan writes a new catalog (a catalog
# already there would be read first, to check that the scan may replace
# it, which is another job).
add() {
    scan_names+=("$1")
    scan_cmds+=("$2")
    if [[ -n ${3:-} ]]; then scan_prepare+=("rm -f $(printf '%q' "$out/$3.rvc")"); else scan_prepare+=(true); fi
}
q() { printf '%q' "$1"; }
if [[ $have_ravlin == 1 ]]; then
    add "ravlin scan --threads 1" "$(q "$ravlin") -C $(q "$out") scan bench1 $(q "$tree") --threads 1" bench1
    add "ravlin scan" "$(q "$ravlin") -C $(q "$out") scan bench $(q "$tree")" bench
fi
if [[ -n $before ]]; then
    add "before: ravlin scan --threads 1" \
        "$(q "$before") -C $(q "$out") scan before1 $(q "$tree") --threads 1" before1
    add "before: ravlin scan" "$(q "$before") -C $(q "$out") scan before $(q "$tree")" before
fi
add "floor, 1 thread" "$(q "$build/bench/scan_floor") $(q "$tree")"
add "floor, $threads threads" "$(q "$build/bench/scan_floor") --threads $threads $(q "$tree")"
if [[ -x $build/bench/scan_pool ]]; then
    add "listing layer, 1 thread" "$(q "$build/bench/scan_pool") --threads 1 --sorted $(q "$tree")"
    add "listing layer, $threads threads" \
        "$(q "$build/bench/scan_pool") --threads $threads --sorted $(q "$tree")"
fi
add "ncdu -x -o" "ncdu -0 -x -o $(q "$out/ncdu.json") $(q "$tree")"
add "du -s" "du -s $(q "$tree")"
add "find -printf" "find $(q "$tree") -printf '%s %T@ %p\n'"
add "fdfind -u" "fdfind -u . $(q "$tree")"

hyperfine_args=(--warmup 1 --runs "$runs" --style basic)
named=()
prepares=()
for i in "${!scan_cmds[@]}"; do
    named+=(--command-name "${scan_names[$i]}" "${scan_cmds[$i]}")
    prepares+=(--prepare "${scan_prepare[$i]}")
done
echo "== scanning $tree" >&2
hyperfine "${hyperfine_args[@]}" --output null "${prepares[@]}" \
    --export-markdown "$out/scan.md" --export-json "$out/scan.json" "${named[@]}"

# --- finding ----------------------------------------------------------------
if [[ $scan_only == 0 ]]; then
echo "== preparing the find inputs" >&2
find "$tree" -printf '%s %T@ %p\n' >"$out/find.txt"
# No pruning: the tree is under /tmp and has .git folders, which the
# system's defaults leave out.
updatedb --output "$out/plocate.db" --database-root "$tree" --require-visibility no \
    --prunepaths "" --prunenames "" --prunefs "" --prune-bind-mounts no
# Substrings that are rare, medium and common in the generated tree, and one
# beyond ASCII; then a regular expression and a path. grep runs in a UTF-8
# locale so that -i folds the letters beyond ASCII too.
words=(quokka recipe photo müller)
regex='ph[o]to.*[.]jpg$'
path_text='photos/'
find_named=()
add_find() {  # NAME-SUFFIX RAVLIN-ARGS GREP-ARGS
    if [[ $have_ravlin == 1 ]]; then
        find_named+=(--command-name "ravlin find $1"
                     "$(q "$ravlin") -C $(q "$out") find $2 --only bench --count")
    fi
    find_named+=(--command-name "grep $1" "LC_ALL=C.UTF-8 grep $3 $(q "$out/find.txt")")
}
for word in "${words[@]}"; do
    add_find "$word" "$(q "$word")" "-ci $(q "$word")"
    find_named+=(--command-name "plocate -i -c $word"
                 "plocate -d $(q "$out/plocate.db") -i -c $(q "$word")")
done
add_find "--regex $regex" "--regex $(q "$regex")" "-ciE $(q "$regex")"
add_find "--path $path_text" "--path $(q "$path_text")" "-ci $(q "$path_text")"
echo "== finding: hits per tool" >&2
for word in "${words[@]}"; do
    line="$word: grep -ci $(LC_ALL=C.UTF-8 grep -ci "$word" "$out/find.txt" || true)"
    line+=", plocate -i -c $(plocate -d "$out/plocate.db" -i -c "$word" || true)"
    if [[ $have_ravlin == 1 ]]; then
        line+=", ravlin find $("$ravlin" -C "$out" find "$word" --only bench --count || true)"
        line+=" (--path $("$ravlin" -C "$out" find "$word" --path --only bench --count || true))"
    fi
    echo "$line"
done | tee "$out/hits.txt"
# Output goes through a pipe here: GNU grep stops at the first match when
# its output is /dev/null, which would time nothing.
hyperfine "${hyperfine_args[@]}" --output pipe -i --export-markdown "$out/find.md" --export-json "$out/find.json" \
    "${find_named[@]}"
fi
if [[ $have_ravlin == 1 ]]; then
    echo "== peak memory of find (maximum resident set size, KiB)" >&2
    {
        base=$(/usr/bin/time -f '%M' "$ravlin" --version 2>&1 >/dev/null | tail -1)
        echo "ravlin --version: $base"
        for word in "${words[@]}"; do
            # find exits 1 without hits, which is no failure here.
            kib=$(/usr/bin/time -f '%M' "$ravlin" -C "$out" find "$word" --only bench --count 2>&1 >/dev/null | tail -1 || true)
            echo "ravlin find $word --count: $kib (+$((kib - base)))"
        done
    } | tee "$out/find-memory.txt"
fi

# --- memory and size --------------------------------------------------------
echo "== peak memory (maximum resident set size)" >&2
{
    peak() { /usr/bin/time -f '%M' bash -c "$1 >/dev/null" 2>&1 >/dev/null | tail -1; }
    mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
    base=0
    if [[ $have_ravlin == 1 ]]; then
        base=$(/usr/bin/time -f '%M' "$ravlin" --version 2>&1 >/dev/null | tail -1)
    fi
    printf '| command | peak memory (MiB) | minus ravlin --version (MiB) |\n|---|---:|---:|\n'
    [[ $have_ravlin == 1 ]] && printf '| ravlin --version | %s | |\n' "$(mib "$base")"
    for i in "${!scan_cmds[@]}"; do
        eval "${scan_prepare[$i]}"
        kib=$(peak "${scan_cmds[$i]}")
        net=
        [[ ${scan_names[$i]} == *"ravlin scan"* ]] && net=$(mib $((kib - base)))
        printf '| %s | %s | %s |\n' "${scan_names[$i]}" "$(mib "$kib")" "$net"
    done
} | tee "$out/memory.md"

echo "== bytes per file" >&2
{
    printf '| file | bytes | bytes per file |\n|---|---:|---:|\n'
    for f in bench.rvc ncdu.json plocate.db find.txt; do
        [[ -f $out/$f ]] || continue
        size=$(stat -c %s "$out/$f")
        printf '| %s | %d | %s |\n' "$f" "$size" \
            "$(awk -v s="$size" -v n="$files" 'BEGIN { printf "%.1f", s / n }')"
    done
} | tee "$out/size.md"

echo "== results in $out (scan.md, find.md, memory.md, size.md, hits.txt); $(nproc) cores" >&2
