#!/usr/bin/env bash
# Cross-builds a static liblzma for i686 Windows from Debian's xz-utils source package.
# The result is cached in build/deps/liblzma-i686; a second run returns at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/deps"
prefix="$deps/liblzma-i686"
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/include/lzma.h" ]; then
  exit 0
fi
mkdir -p "$deps/src"
cd "$deps/src"
srcdir=$(find . -maxdepth 1 -type d -name 'xz-utils-*' | head -n 1)
if [ -z "$srcdir" ]; then
  echo "liblzma: fetching Debian's xz-utils sources"
  apt-get source -qq --download-only xz-utils >/dev/null
  dsc=$(ls xz-utils_*.dsc | head -n 1)
  dpkg-source -x --no-check "$dsc" >/dev/null
  srcdir=$(find . -maxdepth 1 -type d -name 'xz-utils-*' | head -n 1)
fi
srcdir=$(cd "$srcdir" && pwd)
echo "liblzma: cross-building $(basename "$srcdir") for i686-w64-mingw32"
cmake -S "$srcdir" -B "$deps/xz-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$deps/xz-build" --target liblzma >/dev/null
mkdir -p "$prefix/lib" "$prefix/include"
cp "$deps/xz-build/liblzma.a" "$prefix/lib/"
cp -r "$srcdir/src/liblzma/api/." "$prefix/include/"
echo "liblzma: done ($prefix)"
