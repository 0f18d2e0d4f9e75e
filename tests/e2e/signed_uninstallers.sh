#!/usr/bin/env bash
# After e2e.SignedInstall: osslsigncode's verdict on what it left in the Wine prefix. The
# uninstallers written from signed installers must be valid executables without a signature
# ("No signature found", not a damaged or unreadable file); a signed installer changed after
# signing must no longer verify; the signed fixtures themselves verify against the test root.
#   signed_uninstallers.sh FIXTURE_DIR (the folder of make_signed_installers.sh)
set -euo pipefail
fixtures=$1
: "${WINEPREFIX:?run under scripts/test.sh (or with the project Wine environment)}"
kept="$WINEPREFIX/drive_c/BvSignedKept"
failures=0
verdict() {
  osslsigncode verify -ignore-crl -CAfile "$fixtures/certs/root.crt" -TSA-CAfile "$fixtures/certs/root.crt" -in "$1" 2>&1
}
for name in none checksum signature signature-file; do
  file="$kept/$name-remove.exe"
  if [ ! -f "$file" ]; then echo "FAIL $name: no kept uninstaller at $file"; failures=$((failures + 1)); continue; fi
  if out=$(verdict "$file"); then echo "FAIL $name: the uninstaller verifies as signed"; failures=$((failures + 1)); continue; fi
  if grep -q "No signature found" <<<"$out" && ! grep -qiE "corrupt|unrecognized|initialization error|invalid PE checksum" <<<"$out"; then
    echo "ok   $name: the uninstaller is unsigned"
  else
    echo "FAIL $name: osslsigncode says:"; echo "$out"; failures=$((failures + 1))
  fi
done
for name in none checksum signature signature-file signature-stamped; do
  if verdict "$fixtures/$name.exe" >/dev/null; then echo "ok   $name.exe: signed and verified"; else
    echo "FAIL $name.exe does not verify"; failures=$((failures + 1)); fi
done
for name in signature none checksum; do
  file="$kept/tampered-$name.exe"
  [ -f "$file" ] || { echo "FAIL no tampered copy $file"; failures=$((failures + 1)); continue; }
  if out=$(verdict "$file"); then echo "FAIL tampered $name verifies"; failures=$((failures + 1));
  elif grep -q "MISMATCH" <<<"$out"; then echo "ok   tampered $name: digest mismatch"; else
    echo "FAIL tampered $name: osslsigncode says:"; echo "$out"; failures=$((failures + 1)); fi
done
if verdict "$fixtures/signature-stamped.exe" | grep -q "Timestamp Server Signature verification: ok"; then
  echo "ok   signature-stamped.exe: time stamp verified"; else echo "FAIL signature-stamped.exe: no verified time stamp"
  failures=$((failures + 1)); fi
[ "$failures" -eq 0 ]
