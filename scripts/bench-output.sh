#!/usr/bin/env bash
# Times the output forms of find and export side by side on one catalog:
# find's tab-separated text, --json and -0 over every file, the export as
# text, CSV and JSON Lines, and plocate -0 over the same tree as the peer
# when a plocate database is given. Then the peak memory of each.
#
#   scripts/bench-output.sh CATALOG.rvc [--runs N] [--plocate DB]
#
# The catalog (for instance the one scripts/bench-scan.sh writes, or
# /tmp/bench-cats/tree.rvc) is copied into a new folder under /tmp, which
# is removed at the end. BUILD selects the build folder (default
# build/default); ravlin must be built there.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$repo/build/default}
ravlin=$build/cli/ravlin
runs=5
plocate_db=
catalog=
while [[ $# -gt 0 ]]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --plocate) plocate_db=$2; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) catalog=$1; shift ;;
    esac
done
[[ -n $catalog && -f $catalog ]] || { echo "usage: $0 CATALOG.rvc [--runs N] [--plocate DB]" >&2; exit 2; }
[[ -x $ravlin ]] || { echo "$ravlin is not built" >&2; exit 2; }
"$repo/scripts/deps.sh" bench

work=$(mktemp -d /tmp/ravlin-bench-output-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$catalog" "$work/bench.rvc"
q() { printf '%q' "$1"; }
r="$(q "$ravlin") -C $(q "$work")"

echo "== $(("$ravlin" -C "$work" find --only bench --count) 2>/dev/null || true) files" >&2
commands=(
    --command-name "find (text)" "$r find --only bench"
    --command-name "find --json" "$r find --only bench --json"
    --command-name "find -0" "$r find --only bench -0"
    --command-name "export (text)" "$r export bench"
    --command-name "export --format csv" "$r export bench --format csv"
    --command-name "export --format jsonl" "$r export bench --format jsonl"
)
if [[ -n $plocate_db ]]; then
    commands+=(--command-name "plocate -0 /" "plocate -d $(q "$plocate_db") -0 /")
fi
# Output goes through a pipe, as a script would read it.
hyperfine -N -w 1 -r "$runs" --output pipe "${commands[@]}"

echo "== peak memory (maximum resident set size, KiB)" >&2
for args in "find --only bench" "find --only bench --json" "find --only bench -0" \
    "export bench" "export bench --format csv" "export bench --format jsonl" "info bench"; do
    # shellcheck disable=SC2086
    kib=$(/usr/bin/time -f '%M' "$ravlin" -C "$work" $args 2>&1 >/dev/null | tail -1)
    echo "ravlin $args: $kib"
done
