#!/usr/bin/env bash
# Runs the first half of a restart test, restarts the Wine prefix (which carries out the
# pending renames), and runs the second half.
# Usage: restart_between.sh <windows_tests.exe> [NAME]: the halves are the suites
# DISABLED_<NAME>Before and DISABLED_<NAME>After (NAME: Restart when not given).
# Inside scripts/test.sh the prefix is the run's own; alone, wine-env.sh makes one.
set -euo pipefail
exe=$1
name=${2:-Restart}
root=$(cd "$(dirname "$0")/../../../.." && pwd)
if [ -z "${BV_WINE_READY:-}" ]; then
  # shellcheck source=../../../../scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  wine_env_start
  trap wine_env_stop EXIT
fi
run_half() {
  local out
  out=$(timeout 120 wine "$exe" --gtest_also_run_disabled_tests --gtest_filter="$1" 2>&1) || { echo "$out"; return 1; }
  echo "$out"
  grep -q 'PASSED  \] 1 test' <<<"$out"
}
run_half "DISABLED_${name}Before.*"
echo "restart: wineboot -r in $WINEPREFIX"
timeout 120 wineboot -r
run_half "DISABLED_${name}After.*"
