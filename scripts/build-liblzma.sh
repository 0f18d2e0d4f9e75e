#!/usr/bin/env bash
# Cross-builds a static liblzma for i686 Windows from Debian's xz-utils source package.
# The result is cached in build/deps/liblzma-i686; a second run returns at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/deps"
prefix="$deps/liblzma-i686"
# Each function and datum in a section of its own and no unwind tables (C code that no
# exception passes through): the linker then keeps only what a program calls, so the engine
# carries the decoder and not the encoder the builder uses. Of xz's integrity checks only
# CRC-32 is built: our archive writes no other, and carries its own CRC-32 of every block
# and checksum of every file besides; a stream with a CRC-64 or SHA-256 check (another
# writer's) still decodes, its check read and not compared. That leaves 13 KB of tables and
# code out of the engine. A change here rebuilds it.
cflags="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables -UHAVE_CHECK_CRC64 -UHAVE_CHECK_SHA256"
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/include/lzma.h" ] && [ "$(cat "$prefix/cflags" 2>/dev/null)" = "$cflags" ]; then
  exit 0
fi
rm -rf "$deps/xz-build"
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
  -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$deps/xz-build" --target liblzma >/dev/null
mkdir -p "$prefix/lib" "$prefix/include"
cp "$deps/xz-build/liblzma.a" "$prefix/lib/"
cp -r "$srcdir/src/liblzma/api/." "$prefix/include/"
echo "$cflags" > "$prefix/cflags"
echo "liblzma: done ($prefix)"
