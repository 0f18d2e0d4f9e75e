#!/usr/bin/env bash
# Fails when a portable source includes <windows.h> (or another Win32 header).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bad=$(grep -rlE '#\s*include\s*[<"](windows|winbase|winreg|shlobj|objbase|wintrust)\.h[>"]' src builder \
      --include='*.cpp' --include='*.h' | grep -vE '(_win32\.(cpp|h)$|/win32/)' || true)
if [ -n "$bad" ]; then
  echo "portable sources include Win32 headers:"; echo "$bad"; exit 1
fi
echo "layers: portable sources are free of Win32 headers"
