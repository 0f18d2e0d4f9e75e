#!/usr/bin/env bash
# brevandor-build verify on real installers under Wine: the sample product's installer
# round-trips with nothing left (exit 0); an installation whose Uninstall.DAT is made to
# forget one file (between installation and uninstallation, through --after-install) is
# reported with exactly that file left and "not recorded" (exit 1); a record that makes the
# uninstaller delete a file that was there before is reported as data loss (exit 1); an
# upgrade from an older build of the sample round-trips too; and what keeps verify from
# running ends with exit 2. The test prefix is the template that verify copies.
#   verify_round_trip.sh BUILDER SAMPLE_FOLDER
set -euo pipefail
builder=$1
sample=$2
: "${WINEPREFIX:?run under scripts/test.sh (or with the project Wine environment)}"
work=$(mktemp -d "${BV_BUILD_DIR:-/tmp}/verify.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$builder" build "$sample/acme-notes.toml" -o "$work/AcmeNotesSetup.exe" >/dev/null
# An older build of the same product for the upgrade.
sed 's/^version = "1.4"/version = "1.3"/' "$sample/acme-notes.toml" > "$sample/acme-notes-1.3.toml"
"$builder" build "$sample/acme-notes-1.3.toml" -o "$work/AcmeNotes13Setup.exe" >/dev/null
rm -f "$sample/acme-notes-1.3.toml"

verify() {  # verify <name> <args...>: runs verify with the JSON report; sets status
  local name=$1
  shift
  set +e
  "$builder" verify --template "$WINEPREFIX" --json "$@" > "$work/$name.json" 2> "$work/$name.err"
  status=$?
  set -e
  echo "---- $name: exit $status"
}
json() {  # json <name> <python expression over r>
  python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print($2)" "$work/$1.json"
}

# The sample: nothing left, nothing lost.
verify sample "$work/AcmeNotesSetup.exe"
if [ "$status" = 0 ] && [ "$(json sample 'len(r["leftovers"]), len(r["data_loss"])')" = "0 0" ]; then
  ok "the sample round-trips clean"
else
  fail "the sample: exit $status"; cat "$work/sample.json" "$work/sample.err"
fi
# The report names what was installed, the exit codes and the Uninstall key.
added=$(json sample '"\n".join(c["path"] for c in r["installation"] if c["state"] == "added")')
for item in 'C:\Program Files (x86)\Acme\Notes\AcmeNotes.exe' 'C:\Program Files (x86)\Acme\Notes\templates' \
            'Acme Notes.lnk' 'CurrentVersion\Uninstall\Acme Notes'; do
  if grep -qF "$item" <<<"$added"; then ok "reported as added: $item"; else fail "not reported as added: $item"; fi
done
codes=$(json sample '[s.get("exit_code") for s in r["steps"] if "exit_code" in s]')
[ "$codes" = "[1, 0]" ] && ok "exit codes: installer 1, uninstaller 0" || fail "exit codes $codes"

# A file that the uninstall data forgets is left, and nothing else.
forget='sed -i "/\\\\readme\\.txt\r\$/d" "$BV_VERIFY_INSTALL_DIR/uninstall/Uninstall.DAT"'
verify forgotten "$work/AcmeNotesSetup.exe" --after-install "$forget"
left=$(json forgotten '"|".join(c["path"] + ";" + c["record"] for c in r["leftovers"])')
expected='C:\Program Files (x86)\Acme\Notes\readme.txt;not recorded'
if [ "$status" = 1 ] && [ "$left" = "$expected" ] && [ "$(json forgotten 'len(r["data_loss"])')" = 0 ]; then
  ok "a forgotten file is the one leftover, not recorded"
  held=$(json forgotten '" ".join(str(c["record"] != "not recorded") for c in r["held_by_leftovers"])')
  [ "$held" = "True True" ] && ok "its two recorded folders are listed as held by it" || fail "held folders: $held"
else
  fail "forgotten file: exit $status, leftovers: $left"; cat "$work/forgotten.err"
fi

# A record that names a file that was there before the installation: data loss.
steal='sed -i "1i C:\\\\windows\\\\win.ini\r" "$BV_VERIFY_INSTALL_DIR/uninstall/Uninstall.DAT"'
verify loss "$work/AcmeNotesSetup.exe" --after-install "$steal" --keep-prefix "$work/kept"
lost=$(json loss '"|".join(c["path"] + ";" + c["record"] for c in r["data_loss"])')
if [ "$status" = 1 ] && [ "$lost" = 'C:\windows\win.ini;file line of Uninstall.DAT' ] &&
   [ "$(json loss 'len(r["leftovers"])')" = 0 ]; then
  ok "a pre-existing file deleted through a record is data loss"
else
  fail "data loss: exit $status, losses: $lost"; cat "$work/loss.err"
fi
# --keep-prefix keeps the private prefix where it was asked, its wineserver stopped.
if [ -f "$work/kept/system.reg" ] && [ ! -e "$work/kept/drive_c/windows/win.ini" ] &&
   [ "$(json loss 'r["prefix_kept"]')" = "$work/kept" ] && ! WINEPREFIX="$work/kept" wineserver -k 2>/dev/null; then
  ok "the prefix is kept"
else
  fail "--keep-prefix: $(ls "$work/kept" 2>&1 | head -3)"
fi

# The upgrade path: the older build first, then this one over it.
verify upgrade "$work/AcmeNotesSetup.exe" --upgrade-from "$work/AcmeNotes13Setup.exe"
steps=$(json upgrade 'len(r["steps"])')
if [ "$status" = 0 ] && [ "$(json upgrade 'r["upgrade_from"] is not None')" = True ]; then
  ok "the upgrade round-trips clean ($steps steps)"
else
  fail "upgrade: exit $status"; cat "$work/upgrade.json" "$work/upgrade.err"
fi

# What keeps verify from running: exit 2 and a message that says why.
expect_2() {  # expect_2 <label> <text in the message> <command...>
  local label=$1 text=$2
  shift 2
  set +e
  "$@" > "$work/out.txt" 2>&1
  local code=$?
  set -e
  if [ "$code" = 2 ] && grep -qF -- "$text" "$work/out.txt"; then ok "$label: exit 2"; else
    fail "$label: exit $code"; cat "$work/out.txt"; fi
}
expect_2 "no wine on the PATH" "apt-get install wine wine32" env PATH=/nonexistent "$builder" verify "$work/AcmeNotesSetup.exe"
printf 'not a program\n' > "$work/notes.exe"
expect_2 "not an installer" "is not an installer" "$builder" verify --template "$WINEPREFIX" "$work/notes.exe"
expect_2 "no such file" "missing.exe" "$builder" verify --template "$WINEPREFIX" "$work/missing.exe"
expect_2 "an after-install command that fails" "--after-install command failed" \
  "$builder" verify --template "$WINEPREFIX" "$work/AcmeNotesSetup.exe" --after-install "exit 3"
[ "$failures" -eq 0 ]
