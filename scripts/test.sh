#!/usr/bin/env bash
# Builds Ravlin and every test (the default preset) and runs all tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/deps.sh
cmake --workflow --preset default
