#!/usr/bin/env bash
# Runs every command that reads catalogs (list, ls, find, export, info) over
# damaged catalog files, under the sanitizer build: every file of the fuzz
# corpus, and every truncation and two single-byte changes at every position
# (the byte with all its bits flipped, and with its lowest bit flipped) of
# each fixture (testdata/ and, when present, /work/shared/fixtures; each
# distinct file once).
#
# Every run must end with exit 0 and a sound reading, or with exit 2 and a
# message naming the file; no run may crash, hang or trip a sanitizer, and
# no file may read as an empty catalog with exit 0 (a catalog that ls
# refuses must be refused by every command). Prints the counts and exits 1
# when any run broke the rule (the first ones are listed).
#
# Usage: scripts/damage.sh [JOBS]   (default: half the processors)
# RAVLIN_DAMAGE_BUILD names another build folder (default build/sanitize);
# RAVLIN_DAMAGE_TIMEOUT the seconds after which a run counts as a hang
# (default 120: a run takes well under a second, but a machine busy with
# other sanitizer builds can stall one for long).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${1:-$(( ($(nproc) + 1) / 2 ))}
build=${RAVLIN_DAMAGE_BUILD:-build/sanitize}
if [[ ! -x "$build/cli/ravlin" ]]; then
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize --target ravlin
fi
ravlin=$(cd "$build/cli" && pwd)/ravlin

work=$(mktemp -d /tmp/ravlin-damage-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inputs" "$work/runs" "$work/config/ravlin"
printf '[intl]\nsShortDate=yyyy-MM-dd\n' >"$work/config/ravlin/ravlin.ini"

# The inputs, one file each, named by where they come from.
python3 - "$work/inputs" "$top" <<'EOF'
import os, sys
out, top = sys.argv[1], sys.argv[2]
def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
count = {"corpus": 0, "truncation": 0, "change": 0}
corpus = os.path.join(top, "fuzz", "corpus")
for target in sorted(os.listdir(corpus)) if os.path.isdir(corpus) else []:
    folder = os.path.join(corpus, target)
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            put("corpus-%s-%s" % (target, name), f.read())
        count["corpus"] += 1
# Each fixture once, however many folders hold a copy.
fixtures = {}
for folder in [os.path.join(top, "testdata", "fixtures"), os.path.join(top, "testdata", "engine"),
               "/work/shared/fixtures"]:
    if os.path.isdir(folder):
        for n in sorted(os.listdir(folder)):
            if n.endswith(".rvc") or n == "ravlin.dat":
                with open(os.path.join(folder, n), "rb") as f:
                    fixtures.setdefault(f.read(), n)
for number, (data, name) in enumerate(fixtures.items()):
    base = "fixture%d-%s" % (number, name)
    for n in range(len(data)):
        put("%s-cut%d" % (base, n), data[:n])
        count["truncation"] += 1
    for p in range(len(data)):
        for flip in (0xFF, 0x01):
            changed = bytearray(data)
            changed[p] ^= flip
            put("%s-at%d-x%02x" % (base, p, flip), bytes(changed))
            count["change"] += 1
with open(os.path.join(out, "..", "counts"), "w") as f:
    f.write("%d fixtures: %d corpus files, %d truncations, %d single-byte changes\n"
            % (len(fixtures), count["corpus"], count["truncation"], count["change"]))
EOF

# One input: a catalog directory with the input as X.rvc, every read
# command over it, one result line.
check_one() {
  local input=$1 work=$2 ravlin=$3 limit=${RAVLIN_DAMAGE_TIMEOUT:-120}
  local dir
  dir=$(mktemp -d "$work/runs/run-XXXXXX")
  cp "$input" "$dir/X.rvc"
  local result="sound" codes=""
  local lsStatus=0
  for command in "ls X" "list" "find a" "find a --only X" "export X" "info X"; do
    local status=0
    # shellcheck disable=SC2086
    XDG_CONFIG_HOME="$work/config" LC_ALL=C TZ=UTC \
      ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:exitcode=86 \
      timeout "$limit" "$ravlin" -C "$dir" $command >"$dir/out" 2>"$dir/err" </dev/null || status=$?
    codes+="$status "
    local reason=""
    case $status in
      0) [[ $command == "ls X" ]] || ((lsStatus == 0)) || reason="exit 0 where ls refused the file" ;;
      1) [[ $command == find* ]] || reason="exit 1" ;;
      2) grep -q "X\.rvc" "$dir/err" || reason="exit 2 without naming the file" ;;
      86) reason="sanitizer report" ;;
      124) reason="hang" ;;
      *) reason="exit $status" ;;
    esac
    if [[ $command == "ls X" ]]; then
      lsStatus=$status
      ((status != 0)) && result="refused"
    fi
    if [[ $command == find* && $status == 1 ]] && ((lsStatus != 0)); then
      reason="nothing found in a file ls refused"
    fi
    if [[ -n $reason ]]; then
      echo "FAIL $(basename "$input"): ravlin $command: $reason: $(head -c 300 "$dir/err" | tr '\n' ' ')"
      rm -rf "$dir"
      return
    fi
  done
  echo "$result $(basename "$input")"
  rm -rf "$dir"
}
export -f check_one

cat "$work/counts"
find "$work/inputs" -type f -print0 |
  xargs -0 -I{} -P "$jobs" bash -c 'check_one "$1" "$2" "$3"' _ {} "$work" "$ravlin" \
    >"$work/results"
inputs=$(wc -l <"$work/results")
sound=$(grep -c '^sound ' "$work/results" || true)
refused=$(grep -c '^refused ' "$work/results" || true)
failed=$(grep -c '^FAIL ' "$work/results" || true)
echo "$inputs inputs, 6 runs each: $sound read soundly (exit 0), $refused refused as damaged" \
  "(exit 2 naming the file), $failed broke the rule"
if ((failed > 0)); then
  grep '^FAIL ' "$work/results" | head -20
  exit 1
fi
