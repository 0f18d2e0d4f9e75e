#!/usr/bin/env bash
# The main job: builds everything, builds the sample product's installer with
# brevandor-build, installs it under Wine in automatic mode (any message it shows is printed
# and answered), and shows what landed on the Wine drive and the install log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
sample="$root/build/samples/acme-notes"
installer="$root/build/samples/AcmeNotesSetup.exe"
"$root/build/bin/brevandor-build" build "$sample/acme-notes.toml" -o "$installer"
source "$root/scripts/wine-env.sh"
wine_env_start
trap wine_env_stop EXIT
echo "== installing Acme Notes (automatic mode)"
wine "$root/build/windows/out/run_and_answer.exe" "Z:${installer//\//\\}" /a
folder="$WINEPREFIX/drive_c/Program Files (x86)/Acme/Notes"
echo "== installed files"
(cd "$folder" && find . -type f | sort)
echo "== install log"
cat "$folder/uninstall/Install.log"
