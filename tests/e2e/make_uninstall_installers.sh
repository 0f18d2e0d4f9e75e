#!/usr/bin/env bash
# Builds the installers of the uninstall tests from tests/e2e/projects/uninstall.
#   make_uninstall_installers.sh OUT_DIR BUILDER
set -euo pipefail
out=$1 builder=$2
src=$(cd "$(dirname "$0")/projects/uninstall" && pwd)
mkdir -p "$out"
for project in "$src"/*.toml; do
  name=$(basename "$project" .toml)
  "$builder" build "$project" -o "$out/$name.exe" >/dev/null
done
echo "uninstall installers: $(ls "$out"/*.exe | wc -l) built in $out"
