#!/usr/bin/env bash
# Builds both trees: build/windows (engine, Windows builder, Windows tests) and
# build/native (builder, native tests). Shipped artefacts land in build/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${BV_JOBS:-$(nproc)}
"$root/scripts/build-liblzma.sh"
for preset in windows native; do
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build "build/$preset" -j "$jobs"
done
echo "build: $(ls build/bin | tr '\n' ' ')"
