#!/usr/bin/env bash
# Checks the include graph between the top-level folders: each layer
# includes only its own headers and those of the layers below it, so the
# graph has no cycle, and only platform/qt and desktop/ include Qt.
#
#   text, engine        the bottom (engine may use text; text uses nothing)
#   platform/posix      text, engine
#   platform/qt         text, platform/posix
#   catalog             text, engine, platform/posix
#   scan                the above and catalog
#   cli, desktop        the top: everything below (desktop also uses
#                       platform/qt); cli includes of desktop/ only the
#                       header-only launch interface, desktop/launch.h
# A folder's tests/ belong to the folder; they may also use the fuzz
# targets' helpers (the corpus replay). bench/ and fuzz/ stand outside the
# layers.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {  # the layers a layer may include, besides itself
  case "$1" in
    text) echo "" ;;
    engine) echo "text" ;;
    platform/posix) echo "text engine" ;;
    platform/qt) echo "text platform/posix" ;;
    catalog) echo "text engine platform/posix" ;;
    scan) echo "text engine platform/posix catalog" ;;
    cli) echo "text engine platform/posix catalog scan" ;;
    desktop) echo "text engine platform/posix platform/qt catalog scan" ;;
    *) echo "*" ;;
  esac
}

layer_of() {  # the layer a path belongs to
  case "$1" in
    platform/posix/*) echo platform/posix ;;
    platform/qt/*) echo platform/qt ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||')
fi

status=0
for file in "${files[@]}"; do
  from=$(layer_of "$file")
  may=$(allowed "$from")
  while IFS= read -r included; do
    to=$(layer_of "$included")
    [[ -z "$to" || "$to" == "$from" || "$may" == "*" ]] && continue
    [[ "$file" == */tests/* && "$to" == fuzz ]] && continue
    [[ "$from" == cli && "$included" == desktop/launch.h ]] && continue
    if [[ " $may " != *" $to "* ]]; then
      echo "$file includes $included: $from may not use $to" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  case "$from" in
    platform/qt | desktop | bench | fuzz) ;;
    *)
      if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then
        echo "$file includes a Qt header outside platform/qt and desktop/" >&2
        status=1
      fi
      ;;
  esac
done
[[ $status -eq 0 ]] && echo "layers: ${#files[@]} files, no include against the layer order"
exit $status
