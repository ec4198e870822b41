#!/usr/bin/env bash
# Builds Ravlin (the default preset) and runs it with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
# The presets are read from the current directory, so build from the top;
# ravlin itself runs in the caller's directory, where its catalogs are.
# The build talks on standard error, so that ravlin's output can be piped.
(cd "$top" && cmake --preset default >/dev/null && cmake --build --preset default) >&2
exec "$top/build/default/cli/ravlin" "$@"
