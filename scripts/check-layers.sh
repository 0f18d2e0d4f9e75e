#!/usr/bin/env bash
# The layer rules of the sources, checked. Fails (exit 1, naming every offending line) when
#   - a portable source includes <windows.h> or another Win32 header (only *_win32.* files
#     and win32/ folders may);
#   - a lower layer includes a higher one: core/ includes only core/, payload/ only core/
#     and payload/, and nothing in src/ includes the builder;
#   - a source lies directly in src/install/ instead of in its subsystem's folder.
# Usage: check-layers.sh [ROOT]   (ROOT: the tree to check, by default this repository)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
failed=0
report() {  # report TITLE LINES
  [ -n "$2" ] || return 0
  echo "$1"
  echo "$2"
  failed=1
}

sources() { find "$@" \( -name '*.cpp' -o -name '*.h' \) -type f 2>/dev/null | sort; }
includes_of() {  # includes_of FILE...: "file:line:#include ..." for our own includes
  [ $# -gt 0 ] || return 0
  grep -nHE '^\s*#\s*include\s+"[a-z_0-9]+/' "$@" || true
}

win32=$(sources src builder | grep -vE '(_win32\.(cpp|h)$|/win32/)' |
        xargs -r grep -lE '#\s*include\s*[<"](windows|winbase|winreg|shlobj|objbase|wintrust)\.h[>"]' || true)
report "portable sources include Win32 headers:" "$win32"

mapfile -t core_files < <(sources src/core)
mapfile -t payload_files < <(sources src/payload)
mapfile -t src_files < <(sources src)
report "core/ includes a higher layer (it may include only core/):" \
  "$(includes_of "${core_files[@]}" | grep -vE '#\s*include\s+"core/' || true)"
report "payload/ includes a higher layer (it may include only core/ and payload/):" \
  "$(includes_of "${payload_files[@]}" | grep -vE '#\s*include\s+"(core|payload)/' || true)"
report "the engine includes the builder:" \
  "$(includes_of "${src_files[@]}" | grep -E '#\s*include\s+"builder/' || true)"

if [ -d src/install ]; then
  report "sources directly in src/install/ (each belongs in its subsystem's folder):" \
    "$(find src/install -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)"
fi

[ "$failed" = 0 ] || exit 1
echo "layers: portable sources are free of Win32 headers; includes run downward"
