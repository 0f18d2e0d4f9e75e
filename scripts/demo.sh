#!/usr/bin/env bash
# The main job: builds everything, builds the sample product's installer with
# brevandor-build, installs it under Wine in automatic mode (any message it shows is printed
# and answered), shows what landed on the Wine drive and the install log, then uninstalls it
# through the UninstallString of its Uninstall key and shows that nothing is left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
sample="$root/build/samples/acme-notes"
installer="$root/build/samples/AcmeNotesSetup.exe"
"$root/build/bin/brevandor-build" build "$sample/acme-notes.toml" -o "$installer"
source "$root/scripts/wine-env.sh"
wine_env_start
trap wine_env_stop EXIT
drive="$WINEPREFIX/drive_c"
snapshot() { (cd "$drive" && find . -path ./windows/temp -prune -o -print | sort); }
snapshot > "$root/build/samples/before.txt"
echo "== installing Acme Notes (automatic mode)"
wine "$root/build/windows/out/run_and_answer.exe" "Z:${installer//\//\\}" /a
folder="$WINEPREFIX/drive_c/Program Files (x86)/Acme/Notes"
echo "== installed files"
(cd "$folder" && find . -type f | sort)
echo "== install log"
cat "$folder/uninstall/Install.log"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Acme Notes'
uninstaller='C:\Program Files (x86)\Acme\Notes\uninstall\uninstall.exe'
if ! wine reg query "$key" /v UninstallString >/dev/null 2>&1; then
  # This engine build does not register the product yet: register it as the installation
  # will (the installer itself as the uninstaller program).
  echo "== registering the uninstaller (the installation does not do it yet)"
  cp "$installer" "$folder/uninstall/uninstall.exe"
  wine reg add "$key" /v UninstallString /d "\"$uninstaller\" /u:\"Acme Notes\"" /f >/dev/null
  wine reg add "$key" /v DisplayName /d "Acme Notes" /f >/dev/null
  wine reg add "$key" /v InstallLocation /d 'C:\Program Files (x86)\Acme\Notes' /f >/dev/null
  wine reg add "$key" /v UninstallSubdir /d uninstall /f >/dev/null
  wine reg add "$key" /v ProductStartMenu /d "Acme Notes" /f >/dev/null
  wine reg add "$key" /v ProductFlags /d 4 /f >/dev/null
fi
command=$(wine reg query "$key" /v UninstallString | tr -d '\r' | sed -n 's/^ *UninstallString *REG_SZ *//p')
echo "== uninstalling: $command /a"
# Through a batch file so that the command line reaches the uninstaller as it stands.
printf '@%s /a\r\n' "$command" > "$drive/bv_demo_uninstall.bat"
timeout 120 wine cmd.exe /c 'C:\bv_demo_uninstall.bat'
rm -f "$drive/bv_demo_uninstall.bat"
echo "== waiting for the uninstaller to remove itself"
# The installation folder first, then the folders the installation created above it.
parent=$(dirname "$folder")
for _ in $(seq 1 100); do
  if [ ! -e "$folder" ] && { [ ! -e "$parent" ] || grep -qx "./${parent#"$drive/"}" "$root/build/samples/before.txt"; }; then
    break
  fi
  sleep 0.2
done
snapshot > "$root/build/samples/after.txt"
echo "== what is on the drive that was not there before the installation (nothing expected)"
diff "$root/build/samples/before.txt" "$root/build/samples/after.txt" && echo "(nothing)"
wine reg query "$key" >/dev/null 2>&1 && echo "the Uninstall key is still there" || echo "the Uninstall key is gone"
