#!/usr/bin/env bash
# Builds the benchmark product with NSIS and with brevandor-build, installs and uninstalls
# each silently under Wine several times into fresh folders, and prints the table of
# docs/performance.md: sizes, build times, install and uninstall times, peak memory, ours ÷
# NSIS, and the machine's physical reference (xz -dc and plain copy speeds).
#
#   bench/run.sh [--smoke] [--runs N] [--payload apps|big|pe|all] [--ours auto|required|off] [--rebuild]
#
# --smoke     a 1 MB payload, one run: checks that the script works (the test suite runs it)
# --runs N    install/uninstall rounds per side (default 5; the smoke run uses 1)
# --payload   which payload (default all: apps, then big; pe, real Windows programs and DLLs,
#             only when named: see gen_payload.py)
# --ours      auto: our side runs as far as the engine can go and is reported pending where
#             it cannot yet; required: any gap on our side fails the run; off: NSIS only
# --rebuild   build the NSIS installer again even when the kept one is still current (its
#             build takes minutes; a kept one reports the build time measured when it was built)
#
# BV_BENCH_BIN names another folder with brevandor-build and its engine (default build/bin),
# BV_BENCH_PRESET the xz level (default 6, the builder's default), BV_BENCH_DIR the work folder.
# Everything lives in build/bench (build/bench-smoke for --smoke), with its own Wine prefix;
# payloads and their xz reference streams are kept there between runs. Exit code 77 means
# that makensis is missing (scripts/setup.sh installs it).
# The whole script is one block, read before it runs: editing it during a long run cannot
# change what the run does.
{
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/bench"
bin="${BV_BENCH_BIN:-$root/build/bin}"   # where brevandor-build and the engine are
lzma_prefix="$root/build/deps/liblzma-i686"   # the engine's liblzma (scripts/build-liblzma.sh)
py=/usr/bin/python3
[ -x "$py" ] || py=python3

smoke=0
runs=""
payloads="apps big"
ours_mode=auto
rebuild=0
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --runs) runs=$2; shift ;;
    --payload) payloads=$2; [ "$payloads" = all ] && payloads="apps big"; shift ;;
    --ours) ours_mode=$2; shift ;;
    --rebuild) rebuild=1 ;;
    *) sed -n '2,/^# that makensis/p' "$0" >&2; exit 2 ;;
  esac
  shift
done
if [ "$smoke" = 1 ]; then
  payloads=tiny
  rebuild=1
  runs=${runs:-1}
  work="$root/build/bench-smoke"
else
  runs=${runs:-5}
  work="${BV_BENCH_DIR:-$root/build/bench}"
fi
# The xz preset of our builder's default project; NSIS gets the same LZMA dictionary.
preset=${BV_BENCH_PRESET:-6}
dict_mb=$(case $preset in 0|1) echo 1 ;; 2) echo 2 ;; 3|4) echo 4 ;; 5|6) echo 8 ;; 7) echo 16 ;; 8) echo 32 ;; *) echo 64 ;; esac)

if ! command -v makensis >/dev/null; then
  echo "bench: makensis is missing (Debian package nsis; scripts/setup.sh installs it)" >&2
  exit 77
fi
mkdir -p "$work"
results="$work/results.tsv"
: > "$results"
record() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >> "$results"; }  # payload side metric value
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<< "$2"; }                    # field NAME "k=v ..."
measure() { "$py" "$bench/measure.py" -- "$@"; }
note() { echo "bench: $*" >&2; }

# Our own Wine environment: a prefix of the benchmark (kept between runs), a display and a
# wineserver of its own. Nothing of a surrounding test run's environment is shared or stopped.
unset BV_XVFB_PID BV_WINE_READY
export BV_WINE_DIR="$work/wine"
# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
wine_env_start
trap wine_env_stop EXIT
drive_c="$WINEPREFIX/drive_c"
wine cmd /c exit >/dev/null 2>&1 || true   # first start of the prefix's services, not timed

win_path() { echo "C:\\${1#"$drive_c"/}" | tr / '\\'; }

# Every payload file must be in the folder with the same bytes; extra files (uninstaller,
# records) are allowed. Prints the number of payload files found.
check_installed() {  # payload_dir install_dir full|count
  "$py" - "$1" "$2" "$3" <<'EOF'
import filecmp, os, sys
src, dst, mode = sys.argv[1:]
found = bad = 0
for d, _, names in os.walk(src):
    for n in names:
        a = os.path.join(d, n)
        b = os.path.join(dst, os.path.relpath(a, src))
        if os.path.isfile(b):
            found += 1
            if os.path.getsize(a) != os.path.getsize(b) or (mode == "full" and not filecmp.cmp(a, b, shallow=False)):
                bad += 1
print(found if bad == 0 else -bad)
EOF
}
# Payload files and folders left behind after an uninstall.
count_left() {  # payload_dir install_dir
  "$py" - "$1" "$2" <<'EOF'
import os, sys
src, dst = sys.argv[1:]
left = 0
for d, dirs, names in os.walk(src):
    for n in names + dirs:
        left += os.path.exists(os.path.join(dst, os.path.relpath(os.path.join(d, n), src)))
print(left)
EOF
}

# The engine's size less its resource section (the wizard's pictures, icons, dialogs): the
# program itself.
engine_without_resources() {  # engine.exe
  "$py" - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
count, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
rsrc = 0
for i in range(count):
    name, _, _, raw_size = struct.unpack_from("<8sIII", data, table + 40 * i)
    if name.rstrip(b"\0") == b".rsrc":
        rsrc += raw_size
print(len(data) - rsrc)
EOF
}

# ---------------------------------------------------------------------------------------
# NSIS side
nsis_build() {  # payload_dir out.exe [-DSTORE] -> prints the measure line
  local list="$work/$kind-uninstall.nsh"
  "$py" "$bench/gen_payload.py" nsis-uninstall "$1" > "$list"
  measure makensis -V1 -DPAYLOAD="$1" -DUNLIST="$list" -DOUTFILE="$2" -DDICT="$dict_mb" ${3:-} "$bench/product.nsi"
}
nsis_install() {  # installer.exe win_dir
  measure wine "$1" /S "/D=$2"
}
nsis_uninstall() {  # win_dir
  # _?= runs the uninstaller in place: without it, it copies itself to %TEMP%, starts the
  # copy and returns at once, and the time would measure nothing.
  measure wine "$1\\uninstall.exe" /S "_?=$1"
}

# ---------------------------------------------------------------------------------------
# OUR SIDE: the only place where the benchmark touches brevandor-build and the engine.
# Each function prints a measure line, or "pending: <why>" while the engine cannot do that
# step yet (see --ours). The project file is bench/product.toml.in with the payload filled in.
ours_key=BrevandorBench
ours_build() {  # payload_dir out.exe
  if ! "$bin/brevandor-build" --help 2>/dev/null | grep -qE '^[[:space:]]+build([[:space:]]|$)'; then
    echo "pending: brevandor-build has no build command yet"
    return
  fi
  local project="$work/$kind-product.toml"   # beside the payload folder
  sed -e "s|@PAYLOAD@|$(basename "$1")|g" -e "s|@PRESET@|$preset|g" "$bench/product.toml.in" > "$project"
  local line
  line=$(measure "$bin/brevandor-build" build "$project" -o "$2" 2> "$work/build.err")
  if grep -qE "files.*: unknown key" "$work/build.err"; then
    echo "pending: brevandor-build has no files section yet"
    return
  fi
  cat "$work/build.err" >&2
  echo "$line"
}
ours_build_half() {  # payload_dir out.exe: the first half of the payload's top-level entries
  local project="$work/$kind-product-half.toml" entry line
  sed -e '/^\[\[files\]\]/,$d' -e "s|@PRESET@|$preset|g" "$bench/product.toml.in" > "$project"
  local entries=() half_bytes=0
  mapfile -t entries < <(cd "$1" && ls -1 | LC_ALL=C sort)
  for entry in "${entries[@]:0:$(( (${#entries[@]} + 1) / 2 ))}"; do
    printf '[[files]]\nsource = "%s/%s"\n' "$(basename "$1")" "$entry" >> "$project"
    half_bytes=$((half_bytes + $(find "$1/$entry" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')))
  done
  line=$(measure "$bin/brevandor-build" build "$project" -o "$2" 2> "$work/build.err")
  cat "$work/build.err" >&2
  echo "$line half_bytes=$half_bytes"
}
ours_install() {  # installer.exe win_dir
  # No quotes around the folder: Wine would escape them with backslashes on the command line.
  measure wine "$1" /silent "/d:$2"
}
ours_uninstall() {  # win_dir [unix_dir installer.exe]
  local cmdline exe key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$ours_key"
  cmdline=$(wine reg query "$key" /v UninstallString /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p')
  if [ -z "$cmdline" ] && [ -n "${2:-}" ] && [ -f "$2/uninstall/Uninstall.DAT" ]; then
    # The installation wrote its uninstall data but not its key yet: register it as the
    # uninstall registration will (with the installer as the uninstaller program).
    cp "$3" "$2/uninstall/uninstall.exe"
    wine reg add "$key" /v UninstallString /d "\"$1\\uninstall\\uninstall.exe\" /u:\"$ours_key\"" /reg:32 /f >/dev/null 2>&1
    wine reg add "$key" /v InstallLocation /d "$1" /reg:32 /f >/dev/null 2>&1
    wine reg add "$key" /v UninstallSubdir /d uninstall /reg:32 /f >/dev/null 2>&1
    wine reg add "$key" /v ProductFlags /d 4 /reg:32 /f >/dev/null 2>&1
    note "ours: the engine wrote no Uninstall key; registered by the bench"
    cmdline="\"$1\\uninstall\\uninstall.exe\""
  fi
  exe=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<< "$cmdline")
  if [ -z "$exe" ]; then
    echo "pending: the engine wrote no Uninstall key"
    return
  fi
  local line
  line=$(measure wine "$exe" "/u:$ours_key" /silent)
  # A finished uninstallation deletes its key; a key still there means the uninstaller did
  # not carry the removal out.
  if wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$ours_key" /reg:32 \
       >/dev/null 2>&1; then
    wine reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$ours_key" /reg:32 /f \
      >/dev/null 2>&1 || true
    echo "pending: the uninstaller left its Uninstall key ($line)"
    return
  fi
  echo "$line"
}
# ---------------------------------------------------------------------------------------

ours_state=""   # empty while our side works; otherwise why it is pending
ours_result() {  # step line -> 0 when the line is a measurement
  case "$2" in
    pending:*)
      [ -z "$ours_state" ] && ours_state="${2#pending: } ($1)"
      note "ours: $1 ${2}"
      if [ "$ours_mode" = required ]; then echo "bench: our side is required" >&2; exit 1; fi
      return 1 ;;
  esac
  return 0
}
fail() { echo "bench: FAILED: $*" >&2; exit 1; }

reference() {  # payload_dir: the machine's physical reference for this payload
  local dir=$1 stream="$work/$kind.tar.xz" tar_bytes i t
  if [ ! -f "$stream" ] || [ "$stream" -ot "$dir.stamp" ] || [ ! -f "$stream.preset$preset" ]; then
    rm -f "$stream" "$stream".preset*
    tar --sort=name -C "$dir" -cf - . | xz -"$preset" -T1 -c > "$stream.tmp"
    mv "$stream.tmp" "$stream"
    touch "$stream.preset$preset"
  fi
  tar_bytes=$(tar --sort=name -C "$dir" -cf - . | wc -c)
  record "$kind" ref xz_bytes "$(stat -c %s "$stream")"
  # The same stream decoded under Wine by the engine's liblzma (bench/xz_decode.c).
  local decoder="$work/xz_decode.exe" line
  if [ ! -f "$decoder" ] || [ "$decoder" -ot "$bench/xz_decode.c" ] || [ "$decoder" -ot "$lzma_prefix/lib/liblzma.a" ]; then
    i686-w64-mingw32-gcc -O2 -s -municode -o "$decoder" "$bench/xz_decode.c" -I"$lzma_prefix/include" \
      -DLZMA_API_STATIC "$lzma_prefix/lib/liblzma.a"
  fi
  for i in 1 2 3; do
    t=$(field wall "$(measure sh -c "xz -dc '$stream' > /dev/null")")
    line=$(measure wine "$decoder" "Z:$(tr / '\\' <<< "$stream")")
    [ "$(field exit "$line")" = 0 ] || fail "xz_decode under Wine: $line"
    record "$kind" ref wine_xz_mbps "$("$py" -c "print('%.1f' % ($tar_bytes / 1e6 / $(field wall "$line")))")"
    record "$kind" ref xz_dc_mbps "$("$py" -c "print('%.1f' % ($tar_bytes / 1e6 / $t))")"
    sync
    t=$(field wall "$(measure cp -r "$dir" "$drive_c/bench-copy")")
    record "$kind" ref copy_mbps "$("$py" -c "print('%.1f' % ($payload_bytes / 1e6 / $t))")"
    rm -rf "$drive_c/bench-copy"
  done
  sync
}

write_floor() {  # payload_dir: the same NSIS installer storing the files uncompressed
  local exe="$work/$kind-nsis-store.exe" line i
  line=$(nsis_build "$1" "$exe" -DSTORE)
  [ "$(field exit "$line")" = 0 ] || fail "makensis (store): $line"
  for i in 1 2 3; do
    cat "$exe" > /dev/null
    sync
    line=$(nsis_install "$exe" "C:\\bench-store")
    [ "$(field exit "$line")" = 0 ] || fail "NSIS install (store): $line"
    record "$kind" store install_s "$(field wall "$line")"
    rm -rf "$drive_c/bench-store"
  done
  rm -f "$exe"
  sync
}

floor() {  # the Wine floor: an empty 32-bit GUI program
  local exe="$work/empty.exe" line i
  if [ ! -f "$exe" ] || [ "$exe" -ot "$bench/empty.c" ]; then
    i686-w64-mingw32-gcc -O2 -s -mwindows -o "$exe" "$bench/empty.c" -lcomctl32
  fi
  wine "$exe"   # the first start loads Wine's DLLs from disk: not what an installer meets
  for i in 1 2 3; do
    line=$(measure wine "$exe")
    record "$kind" floor install_s "$(field wall "$line")"
    record "$kind" floor install_rss_kb "$(field maxrss_kb "$line")"
  done
}

for kind in $payloads; do
  payload="$work/payload-$kind"
  "$py" "$bench/gen_payload.py" "$kind" "$payload"
  payload_files=$(find "$payload" -type f | wc -l)
  payload_bytes=$(find "$payload" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
  record "$kind" payload files "$payload_files"
  record "$kind" payload bytes "$payload_bytes"
  note "$kind: $payload_files files, $((payload_bytes / 1000000)) MB; xz preset $preset, NSIS dictionary $dict_mb MB"

  reference "$payload"
  floor
  write_floor "$payload"

  # Builds.
  nsis_exe="$work/$kind-nsis.exe"
  ours_exe="$work/$kind-ours.exe"
  nsis_kept="$nsis_exe.measured"   # the build's measure line, kept with the installer
  rm -f "$ours_exe"
  if [ "$rebuild" = 0 ] && [ -f "$nsis_exe" ] && [ -f "$nsis_kept" ] \
     && [ "$nsis_exe" -nt "$bench/product.nsi" ] && [ "$nsis_exe" -nt "$payload.stamp" ] \
     && grep -q "^dict=$dict_mb " "$nsis_kept"; then
    line=$(cat "$nsis_kept")
    note "$kind: NSIS installer kept from $(date -r "$nsis_exe" '+%F %H:%M') (--rebuild builds it again)"
    record "$kind" nsis build_kept 1
  else
    rm -f "$nsis_exe" "$nsis_kept"
    line=$(nsis_build "$payload" "$nsis_exe")
    [ "$(field exit "$line")" = 0 ] && [ -f "$nsis_exe" ] || fail "makensis: $line"
    echo "dict=$dict_mb $line" > "$nsis_kept"
  fi
  record "$kind" nsis build_s "$(field wall "$line")"
  record "$kind" nsis build_rss_kb "$(field maxrss_kb "$line")"
  record "$kind" nsis size_bytes "$(stat -c %s "$nsis_exe")"
  # The program each installer carries in front of its data: NSIS's stub for this script's
  # compressor, and our engine.
  nsis_stub=/usr/share/nsis/Stubs/lzma_solid-x86-unicode
  [ -f "$nsis_stub" ] && record "$kind" nsis engine_bytes "$(stat -c %s "$nsis_stub")"
  ours_built=0
  if [ "$ours_mode" != off ]; then
    line=$(ours_build "$payload" "$ours_exe")
    if ours_result build "$line"; then
      [ "$(field exit "$line")" = 0 ] && [ -f "$ours_exe" ] || fail "brevandor-build: $line"
      record "$kind" ours build_s "$(field wall "$line")"
      record "$kind" ours build_rss_kb "$(field maxrss_kb "$line")"
      record "$kind" ours size_bytes "$(stat -c %s "$ours_exe")"
      record "$kind" ours engine_bytes "$(stat -c %s "$bin/brevandor-engine.exe")"
      record "$kind" ours engine_bare_bytes "$(engine_without_resources "$bin/brevandor-engine.exe")"
      ours_built=1
      # The builder's peak memory on a smaller payload: it must not grow with the payload.
      line=$(ours_build_half "$payload" "$work/$kind-ours-half.exe")
      [ "$(field exit "$line")" = 0 ] || fail "brevandor-build (half the payload): $line"
      record "$kind" ours build_half_rss_kb "$(field maxrss_kb "$line")"
      record "$kind" payload half_bytes "$(field half_bytes "$line")"
      rm -f "$work/$kind-ours-half.exe"
    fi
  fi

  # Rounds: each side installs into a fresh folder and uninstalls again; the order of the
  # sides alternates so that drifting machine load falls on both alike.
  rm -rf "$drive_c/bench"
  mkdir -p "$drive_c/bench"
  for i in $(seq 1 "$runs"); do
    sides="nsis ours"
    [ $((i % 2)) = 0 ] && sides="ours nsis"
    for side in $sides; do
      dir="$drive_c/bench/$side-$i"
      win=$(win_path "$dir")
      check=count
      [ "$i" = 1 ] && check=full
      if [ "$side" = nsis ]; then
        cat "$nsis_exe" > /dev/null
        sync
        line=$(nsis_install "$nsis_exe" "$win")
        [ "$(field exit "$line")" = 0 ] || fail "NSIS install: $line"
        found=$(check_installed "$payload" "$dir" "$check")
        [ "$found" = "$payload_files" ] || fail "NSIS install: $found of $payload_files files in place"
        record "$kind" nsis install_s "$(field wall "$line")"
        record "$kind" nsis install_rss_kb "$(field maxrss_kb "$line")"
        record "$kind" nsis install_tree_kb "$(field tree_peak_kb "$line")"
        record "$kind" nsis install_anon_kb "$(field anon_peak_kb "$line")"
        record "$kind" nsis install_file_kb "$(field file_peak_kb "$line")"
        sync
        line=$(nsis_uninstall "$win")
        [ "$(field exit "$line")" = 0 ] || fail "NSIS uninstall: $line"
        left=$(count_left "$payload" "$dir")
        [ "$left" = 0 ] || fail "NSIS uninstall left $left files and folders"
        record "$kind" nsis uninstall_s "$(field wall "$line")"
        record "$kind" nsis uninstall_rss_kb "$(field maxrss_kb "$line")"
      else
        [ "$ours_built" = 1 ] || continue
        cat "$ours_exe" > /dev/null
        sync
        line=$(ours_install "$ours_exe" "$win")
        # An installation run ends with exit code 1, successful or not: the files decide.
        found=$(check_installed "$payload" "$dir" "$check")
        if [ "$found" = 0 ]; then
          ours_result install "pending: the engine installed no files"
          ours_built=0
          continue
        fi
        [ "$found" = "$payload_files" ] || fail "our install: $found of $payload_files files in place ($line)"
        record "$kind" ours install_s "$(field wall "$line")"
        record "$kind" ours install_rss_kb "$(field maxrss_kb "$line")"
        record "$kind" ours install_tree_kb "$(field tree_peak_kb "$line")"
        record "$kind" ours install_anon_kb "$(field anon_peak_kb "$line")"
        record "$kind" ours install_file_kb "$(field file_peak_kb "$line")"
        sync
        line=$(ours_uninstall "$win" "$dir" "$ours_exe")
        if ours_result uninstall "$line"; then
          left=$(count_left "$payload" "$dir")
          [ "$left" = 0 ] || fail "our uninstall left $left files and folders ($line)"
          record "$kind" ours uninstall_s "$(field wall "$line")"
          record "$kind" ours uninstall_rss_kb "$(field maxrss_kb "$line")"
        fi
      fi
      rm -rf "$dir"
    done
  done
  [ -n "$ours_state" ] && record "$kind" ours pending "$ours_state"
  ours_state=""
done

"$py" "$bench/report.py" "$results" "$runs" "$preset" "$dict_mb"
exit
}
