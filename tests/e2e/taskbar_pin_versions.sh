#!/usr/bin/env bash
# The taskbar pin of an installer built by brevandor-build, while Wine reports Windows 7,
# 8.1 and 10: the pin is tried (and logged and recorded) on 7 and 8.1, and not at all on 10.
# Changing the reported version changes it for every program of a prefix, so this runs in a
# private copy of the test prefix with its own wineserver. Every Wine call is bounded.
#   taskbar_pin_versions.sh <shortcuts installer>
set -euo pipefail
installer=$1
# shellcheck source=../private_prefix.sh
source "$(dirname "$0")/../private_prefix.sh"
private_prefix pin-versions

folder="$WINEPREFIX/drive_c/BvShortcutRun"
failures=0
install() {  # install <label>: one silent run into a clean folder
  rm -rf "$folder"
  timeout 120 wine "$installer" /silent || true
  [ -f "$folder/uninst/Install.log" ] || { echo "FAIL $1: no install log"; failures=$((failures + 1)); }
}
expect_pin() {  # expect_pin <label> yes|no
  local logged=no recorded=no
  grep -q 'Pin to taskbar(C:\\BvShortcutRun\\a.txt): ' "$folder/uninst/Install.log" 2>/dev/null && logged=yes
  grep -q 'User Pinned\\TaskBar\\Bv Run Pin.lnk' "$folder/uninst/Uninstall.DAT" 2>/dev/null && recorded=yes
  if [ "$logged" = "$2" ] && [ "$recorded" = "$2" ]; then
    echo "ok   $1: pin tried: $2"
  else
    echo "FAIL $1: pin logged $logged, recorded $recorded, expected $2"
    failures=$((failures + 1))
  fi
}

install win7
expect_pin win7 yes
timeout 60 wine winecfg /v win81 >/dev/null 2>&1
install win81
expect_pin win81 yes
timeout 60 wine winecfg /v win10 >/dev/null 2>&1
install win10
expect_pin win10 no
# The other shortcuts are made on every version.
if grep -q 'Start Menu Shortcut(Bv Run A) >>> ' "$folder/uninst/Install.log"; then echo "ok   win10: shortcuts made"; else
  echo "FAIL win10: no start-menu shortcut"; failures=$((failures + 1)); fi
[ "$failures" -eq 0 ]
