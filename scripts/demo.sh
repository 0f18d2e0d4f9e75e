#!/usr/bin/env bash
# The main job: builds everything, then runs the engine under Wine and reports what it said
# and its exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
source "$root/scripts/wine-env.sh"
wine_env_start
trap wine_env_stop EXIT
wine "$root/build/windows/out/run_and_answer.exe" "Z:${root//\//\\}\\build\\bin\\brevandor-engine.exe"
