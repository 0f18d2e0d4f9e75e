#!/usr/bin/env bash
# Builds the installers of the uninstall tests of components (tests/e2e/projects/
# uninstall-components): the shared COM server the windows tree built, a type library (widl),
# a package (wixl), a driver INF and two fonts. The type library, package and INF are those of
# the component-registration tests with identifiers of their own, so both suites may run at
# the same time. The fonts are DejaVu from Debian's fonts-dejavu-core, whose licence
# (Bitstream Vera) allows copies that carry its notice: the notice goes beside them.
#   make_uninstall_component_installers.sh OUT_DIR BUILDER WINDOWS_OUT
set -euo pipefail
out=$1 builder=$2 winout=$3
here=$(cd "$(dirname "$0")" && pwd)
components="$here/../fixtures/components"
work="$out/src"
rm -rf "$work"
mkdir -p "$work/bin" "$work/fonts"
cp "$here"/projects/uninstall-components/*.toml "$work/"
cp "$winout/bvcomshared.dll" "$work/bin/"
sed -e 's/3F2B7A10-5C4E/3F2B7A11-5C4E/' -e 's/9A1C2B3D-4E5F/9A1C2B3E-4E5F/' -e 's/BvTestLibrary/BvSharedLibrary/' \
  "$components/tiny.idl" > "$work/bvshared.idl"
i686-w64-mingw32-widl -t -o "$work/bin/bvshared.tlb" "$work/bvshared.idl"
sed -e 's/5E0D3C2B-1A49/5E0D3C2B-1A4A/' -e 's/0B7E4D1C-2F3A/0B7E4D1C-2F3B/' -e 's/A1B2C3D4-E5F6/A1B2C3D5-E5F6/' \
  -e 's/Brevandor Test Package/Brevandor Shared Package/g' -e 's/tiny\.cab/shared.cab/' \
  "$components/tiny.wxs" > "$work/bvshared.wxs"
echo "Installed by the shared test package." > "$work/package-readme.txt"
(cd "$work" && wixl -a x86 -o bin/bvshared.msi bvshared.wxs)
sed -e 's/BVTESTDEVICE/BVUNTESTDEVICE/' "$components/bvdriver.inf" > "$work/bin/bvundriver.inf"
for font in DejaVuSansMono.ttf DejaVuSerif.ttf; do
  cp "/usr/share/fonts/truetype/dejavu/$font" "$work/fonts/"
done
cp /usr/share/doc/fonts-dejavu-core/copyright "$work/fonts/DejaVu-copyright.txt"
for project in "$work"/*.toml; do
  "$builder" build "$project" -o "$out/$(basename "$project" .toml).exe" >/dev/null
done
echo "uninstall component installers: $(ls "$out"/*.exe | wc -l) built in $out"
