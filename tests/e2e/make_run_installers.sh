#!/usr/bin/env bash
# Builds the installers of the installation-run tests from tests/e2e/projects/run.
#   make_run_installers.sh OUT_DIR BUILDER SAMPLE_PROGRAM
# The projects are copied next to a real program with a version resource (the sample
# product's), so that version comparison meets a real version resource.
set -euo pipefail
out=$1 builder=$2 program=$3
src=$(cd "$(dirname "$0")/projects/run" && pwd)
work="$out/src"
rm -rf "$work"
mkdir -p "$work/system"
cp -r "$src/." "$work/"
cp "$program" "$work/system/BvRunNotes.exe"
# The test helper that writes its command line to a file: the program of system.toml.
cp "$(dirname "$0")/../../build/windows/out/record_args.exe" "$work/sysint/BvSysOpen.exe"
# The background picture of the look product.
convert -size 96x64 gradient:'#F0A030-#3050C0' -type TrueColor BMP3:"$work/picture.bmp"
for project in "$work"/*.toml; do
  name=$(basename "$project" .toml)
  "$builder" build "$project" -o "$out/$name.exe" >/dev/null
done
echo "run installers: $(ls "$out"/*.exe | wc -l) built in $out"
