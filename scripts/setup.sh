#!/usr/bin/env bash
# Installs everything a build and the tests need on a Debian 12 machine (run as root, or with sudo).
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build pkg-config git
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 wine64 xvfb x11-utils
  googletest libgtest-dev
  liblzma-dev zlib1g-dev libz-mingw-w64-dev
  libtomlplusplus-dev libcli11-dev
  dpkg-dev xz-utils
  nsis
  wixl msitools mingw-w64-tools imagemagick osslsigncode fonts-dejavu-core
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Source entries are needed to fetch the xz-utils sources for the cross-built liblzma.
has_src=0
if grep -rqsE '^\s*Types:.*deb-src' /etc/apt/sources.list.d/ 2>/dev/null || grep -qsE '^\s*deb-src' /etc/apt/sources.list 2>/dev/null; then
  has_src=1
fi
if [ "$has_src" -eq 0 ]; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    | $SUDO tee /etc/apt/sources.list.d/brevandor-src.sources >/dev/null
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "${need_update:-0}" = 1 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
