# Sourced by test scripts that change what the whole prefix sees (the reported Windows
# version, say): makes a private copy of the test prefix ($WINEPREFIX) with its own
# wineserver, and removes it on exit. Sets `work` (a scratch folder) and WINEPREFIX.
#   private_prefix <label>
private_prefix() {
  : "${WINEPREFIX:?run under scripts/test.sh (or with the project Wine environment)}"
  [ -f "$WINEPREFIX/system.reg" ] || { echo "no prefix at $WINEPREFIX"; exit 1; }
  local original=$WINEPREFIX f
  work=$(mktemp -d "${BV_BUILD_DIR:-/tmp}/$1.XXXXXX")
  export WINEPREFIX="$work/prefix"
  trap 'timeout 20 wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
  # Hard links keep the copy cheap; the registry files, which a wineserver rewrites, are
  # copied. Nothing else is written: the copy has the same update stamp as its original, so
  # Wine does not refresh the prefix's files. Other tests may be creating and deleting files
  # in the shared prefix meanwhile: a file that vanishes during the copy is of no concern, a
  # missing system folder or registry is.
  cp -al "$original" "$WINEPREFIX" 2>/dev/null || true
  [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || { echo "prefix copy incomplete"; exit 1; }
  for f in system.reg user.reg userdef.reg; do
    rm -f "$WINEPREFIX/$f"
    cp "$original/$f" "$WINEPREFIX/$f"
  done
  (setsid wineserver -p >/dev/null 2>&1 </dev/null &)
}
