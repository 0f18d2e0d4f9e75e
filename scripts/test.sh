#!/usr/bin/env bash
# Builds everything and runs every test: native tests directly, Windows tests under Wine
# in a fresh prefix of this run. Extra arguments go to ctest (e.g. -R PathForm).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"
wine_env_start fresh
trap wine_env_stop EXIT
ctest --test-dir "$root/build/native" --output-on-failure -j "${BV_TEST_JOBS:-2}" "$@"
