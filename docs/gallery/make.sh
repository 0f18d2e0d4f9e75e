#!/usr/bin/env bash
# Takes the screenshots of the background-window gallery (docs/gallery/*.png) under Xvfb:
# each shows the helper show_look.exe with one combination of settings, a message box in
# front where the combination has one. Run after scripts/build.sh:
#   bash docs/gallery/make.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/docs/gallery"
helper="$root/build/windows/out/show_look.exe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
wine_env_start
trap 'wine_env_stop; rm -rf "$work"' EXIT

# Pictures for the gallery, made here.
convert -size 160x100 gradient:'#F0A030-#3050C0' -type TrueColor BMP3:"$work/photo.bmp"
convert -size 48x48 xc:'#FF00FF' -fill '#FFD040' -draw 'circle 24,24 24,4' -fill '#203080' -draw 'circle 24,24 24,14' \
  -type Palette -colors 8 BMP3:"$work/badge.bmp"
convert -size 64x64 pattern:checkerboard -fill '#80A0FF' -colorize 40 -type TrueColor BMP3:"$work/tile.bmp"
# The palette index of the badge's magenta background (the nearest entry: quantising may
# move it a little).
badge_tpi=$(python3 - "$work/badge.bmp" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
header = struct.unpack_from('<I', d, 14)[0]
bits = struct.unpack_from('<H', d, 28)[0]
colours = struct.unpack_from('<I', d, 46)[0] or (1 << bits)
def distance(i):
    b, g, r = d[14 + header + 4 * i: 17 + header + 4 * i]
    return (r - 255) ** 2 + g ** 2 + (b - 255) ** 2
print(min(range(colours), key=distance))
PY
)
wpath() { echo "Z:$1" | tr / '\\'; }

shot() {  # shot NAME SCALE ARGS...: runs the helper, waits until it is up, takes the screen
  local name=$1 scale=$2
  shift 2
  wine "$helper" "$@" exit=20000 >/dev/null 2>&1 &
  local pid=$!
  sleep 14
  import -window root -resize "$scale" "$out/$name.png"
  wait "$pid" 2>/dev/null || true
  echo "gallery: $name.png"
}

shot 01-default-gradient-and-question 100% \
  "copyright=(c) 2026 Acme Corporation" cpos=6
shot 02-one-colour-centred-title 50% top=#2A4A3A bottom=#2A4A3A pos=2 size=2 color=#F0F0D0 shadow=60 \
  "copyright=(c) 2026 Acme Corporation" cpos=5 box=-
shot 03-picture-stretched 50% "bitmap=$(wpath "$work/photo.bmp")" bsize=60 mode=0 pos=4 shadow=40 box=-
shot 04-picture-keeps-its-proportions 50% "bitmap=$(wpath "$work/photo.bmp")" bsize=60 mode=1 pos=5 box=-
shot 05-picture-whole-factor 50% "bitmap=$(wpath "$work/photo.bmp")" bsize=100 mode=2 pos=3 box=-
shot 06-picture-tiled 50% "bitmap=$(wpath "$work/tile.bmp")" bsize=100 mode=3 pos=1 shadow=80 box=-
shot 07-transparent-palette-index 50% "bitmap=$(wpath "$work/badge.bmp")" bsize=30 mode=2 "tpi=$badge_tpi" \
  top=#503070 bottom=#101020 pos=6 box=-
shot 08-long-title-fitted 50% "title=Acme Notes Professional Edition 2.1 with Every Extra Module Included" size=3 \
  shadow=50 pos=2 box=-
shot 09-long-message-wraps 100% top=#303030 bottom=#303030 pos=0 \
  "box=Setup could not write the file C:\\Program Files\\Acme\\Notes\\plugins\\spelling\\dictionaries\\en-GB.dic because another program holds it open. Close every program that may use Acme Notes (the notes window, the tray helper and the browser extension), then choose Yes to try again, Yes to all to try again for every such file, or No to skip this file and note it in the install log."
