#!/usr/bin/env bash
# Builds Ravlin (the default preset) and runs it with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
cmake --preset default -S "$top" >/dev/null
cmake --build --preset default
exec "$top/build/default/cli/ravlin" "$@"
