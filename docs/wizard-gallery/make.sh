#!/usr/bin/env bash
# Takes the screenshots of docs/wizard-gallery: every page of the wizard in each style, the
# German texts with a configured font and panel colours, and one walk at 200 % scale.
# Needs a built tree (scripts/build.sh). The pictures are for looking, not for tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/docs/wizard-gallery"
source "$root/scripts/wine-env.sh"
wine_env_start
trap wine_env_stop EXIT
export BV_BIN_DIR="$root/build/bin" BV_SOURCE_DIR="$root" BV_BUILD_DIR="$root/build/native" BV_GALLERY_DIR="$out"
tests="$root/build/windows/out/e2e_tests.exe"
run() { wine "$tests" --gtest_also_run_disabled_tests --gtest_filter='WizardGallery.*' >/dev/null 2>&1 || true; }
run
# 200 %: the prefix's screen resolution doubled for one walk, then restored.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
wineserver -k || true
BV_GALLERY_PREFIX=dpi200 run
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
wineserver -k || true
for f in "$out"/*.bmp; do
  convert "$f" "${f%.bmp}.png"
  rm -f "$f"
done
ls "$out"/*.png | wc -l
