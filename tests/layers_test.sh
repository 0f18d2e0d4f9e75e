#!/usr/bin/env bash
# The layer checker against small trees made for each rule: a clean tree passes, and each
# breach of a rule fails and names the offending file.
set -euo pipefail
checker=$(cd "$(dirname "$0")/.." && pwd)/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clean_tree() {  # a tree that keeps every rule
  local t=$1
  mkdir -p "$t/src/core/win32" "$t/src/payload" "$t/src/install/run" "$t/src/ui" "$t/builder"
  printf '#include "core/string.h"\n' >"$t/src/core/text.cpp"
  printf '#include <windows.h>\n#include "core/string.h"\n' >"$t/src/core/win32/wide.h"
  printf '#include "core/string.h"\n#include "payload/archive.h"\n' >"$t/src/payload/archive.cpp"
  printf '#include <windows.h>\n#include "core/win32/wide.h"\n' >"$t/src/payload/container_win32.cpp"
  printf '#include "payload/archive.h"\n#include "ui/wizard.h"\n' >"$t/src/install/run/run.cpp"
  printf '#include "install/run/settings.h"\n' >"$t/src/ui/wizard_win32.cpp"
  printf '#include "payload/archive.h"\n' >"$t/builder/build.cpp"
}

# case name | file to add (relative to the tree) | its content | expected exit | text the report must name
cases=(
  "clean tree||| 0|includes run downward"
  "Win32 header in a portable source|src/payload/archive_reader.cpp|#include <windows.h>| 1|src/payload/archive_reader.cpp"
  "Win32 header in a portable builder file|builder/writer.cpp|#include <shlobj.h>| 1|builder/writer.cpp"
  "core includes payload|src/core/fatal.cpp|#include \"payload/container.h\"| 1|src/core/fatal.cpp:1"
  "core Win32 file includes install|src/core/win32/system_win32.cpp|#include \"install/run/engine.h\"| 1|src/core/win32/system_win32.cpp:1"
  "payload includes install|src/payload/container_win32.cpp|#include \"install/run/settings.h\"| 1|src/payload/container_win32.cpp:3"
  "payload includes ui|src/payload/x.h|#include \"ui/message_box.h\"| 1|src/payload/x.h:1"
  "payload includes uninstall|src/payload/y.cpp|  #  include \"uninstall/removal.h\"| 1|src/payload/y.cpp:1"
  "engine includes the builder|src/install/run/inspect.cpp|#include \"builder/project.h\"| 1|src/install/run/inspect.cpp:1"
  "source directly in src/install|src/install/later_phases_win32.cpp|// nothing| 1|src/install/later_phases_win32.cpp"
)
failures=0
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name file content expected needle <<<"$row"
  n=$((n + 1))
  tree="$work/$n"
  clean_tree "$tree"
  [ -z "$file" ] || { mkdir -p "$(dirname "$tree/$file")"; printf '%s\n' "$content" >>"$tree/$file"; }
  set +e
  out=$(bash "$checker" "$tree" 2>&1)
  code=$?
  set -e
  expected=${expected// /}
  if [ "$code" != "$expected" ] || ! grep -qF "$needle" <<<"$out"; then
    echo "FAILED: $name: exit $code (expected $expected), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
done
echo "$((n - failures)) passed, $failures failed"
[ "$failures" = 0 ]
