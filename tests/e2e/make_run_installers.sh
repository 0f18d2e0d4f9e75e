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
# Icons (one with two images) and a background bitmap for the uninstall registration.
mkdir -p "$work/key"
convert -size 32x32 xc:red -size 16x16 xc:yellow "$work/key/uninstall.ico"
convert -size 16x16 xc:blue "$work/key/product.ico"
convert -size 8x8 xc:navy BMP3:"$work/key/background.bmp"
# The test helper that writes its command line to a file: the program of system.toml.
cp "$(dirname "$0")/../../build/windows/out/record_args.exe" "$work/sysint/BvSysOpen.exe"
# The background picture of the look product.
convert -size 96x64 gradient:'#F0A030-#3050C0' -type TrueColor BMP3:"$work/picture.bmp"
for project in "$work"/*.toml; do
  name=$(basename "$project" .toml)
  "$builder" build "$project" -o "$out/$name.exe" >/dev/null
done
# A signed copy of the uninstall registration's installer, with a throw-away certificate.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sign.key" -out "$work/sign.crt" -days 2 \
  -subj "/CN=Brevandor Tests" >/dev/null 2>&1
rm -f "$out/key-signed.exe"
osslsigncode sign -certs "$work/sign.crt" -key "$work/sign.key" -in "$out/key.exe" -out "$out/key-signed.exe" >/dev/null
echo "run installers: $(ls "$out"/*.exe | wc -l) built in $out"
