#!/usr/bin/env bash
# The system names and codes as the engine computes them while Wine reports Windows 7, 10,
# 11 and Server 2008 R2. Changing the reported version changes it for every program of a
# prefix, so this runs in a private copy of the test prefix with its own wineserver, never
# in the prefix that other tests share. Every Wine call is bounded.
#   os_versions.sh <print_variables.exe>
set -euo pipefail
helper=$1
# shellcheck source=../../../private_prefix.sh
source "$(dirname "$0")/../../../private_prefix.sh"
private_prefix os-versions

out_unix="$work/out.txt"
out_win="Z:${out_unix//\//\\}"
failures=0
wine_version=$(timeout 20 wine --version | sed 's/^wine-//; s/ .*//')

run_helper() {
  rm -f "$out_unix"
  timeout 60 wine "$helper" "$out_win"
  tr -d '\r' < "$out_unix"
}

# expect <label> <name> <value>: the helper's line for <name> must be <value> exactly.
expect() {
  local got
  got=$(grep -F -- "$2=" "$work/current" | head -n 1 | cut -d= -f2-)
  if [ "$got" = "$3" ]; then
    echo "ok   $1: $2=$got"
  else
    echo "FAIL $1: $2 is \"$got\", expected \"$3\""
    failures=$((failures + 1))
  fi
}

# expect_prefix <label> <name> <start>: the value must begin with <start>.
expect_prefix() {
  local got
  got=$(grep -F -- "$2=" "$work/current" | head -n 1 | cut -d= -f2-)
  if [ "${got#"$3"}" != "$got" ]; then
    echo "ok   $1: $2=$got"
  else
    echo "FAIL $1: $2 is \"$got\", expected it to begin with \"$3\""
    failures=$((failures + 1))
  fi
}

reg_both() {  # reg_both <key> <value> <type> <data>: in the 32-bit and the 64-bit view
  timeout 20 wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null
  timeout 20 wine reg add "$1" /v "$2" /t "$3" /d "$4" /f /reg:64 >/dev/null
}
nt='HKLM\Software\Microsoft\Windows NT\CurrentVersion'

run_helper > "$work/current"
expect win7 "%OS%" 36
expect win7 "%OSName%" 7
expect win7 "%OSMajor%" 6
expect win7 "%OSMinor%" 1
expect win7 "%OSServer%" 0
expect_prefix win7 "%OSDescription%" "WINE $wine_version reporting as Windows 7 "
expect win7 "%Bits%" 64
if grep -q '^%OSDescription%=.* x64 Service Pack 1$' "$work/current"; then echo "ok   win7: service pack last"; else
  echo "FAIL win7: no \" x64 Service Pack 1\" at the end"; failures=$((failures + 1)); fi

timeout 60 wine winecfg /v win10 >/dev/null 2>&1
# A ReleaseId shows on Windows 10 and 11 workstations only.
reg_both "$nt" ReleaseId REG_SZ 2009
run_helper > "$work/current"
expect win10 "%OS%" 48
expect win10 "%OSName%" 10
expect win10 "%OSMajor%" 10
expect win10 "%OSMinor%" 0
expect_prefix win10 "%OSDescription%" "WINE $wine_version reporting as Windows 10 "
if grep -q '^%OSDescription%=.* x64 2009$' "$work/current"; then echo "ok   win10: release id last"; else
  echo "FAIL win10: no \" x64 2009\" at the end"; failures=$((failures + 1)); fi

reg_both "$nt" CurrentBuildNumber REG_SZ 22631
reg_both "$nt" CurrentBuild REG_SZ 22631
run_helper > "$work/current"
expect win11 "version" 10.0.22631
expect win11 "%OS%" 56
expect win11 "%OSName%" 11
expect_prefix win11 "%OSDescription%" "WINE $wine_version reporting as Windows 11 "

timeout 60 wine winecfg /v win2008r2 >/dev/null 2>&1
run_helper > "$work/current"
expect server "%OS%" 34
expect server "%OSName%" "2008 R2"
expect server "%OSServer%" 1
expect_prefix server "%OSDescription%" "WINE $wine_version reporting as Windows Server 2008 R2"
if grep -q '^%OSDescription%=.* 2009$' "$work/current"; then
  echo "FAIL server: a release id on a server"; failures=$((failures + 1)); fi

grep '^%OSDescription%\|^version\|^product' "$work/current" || true
[ "$failures" -eq 0 ]
