#!/usr/bin/env bash
# Builds and runs the uninstall data fuzzer with clang's libFuzzer and AddressSanitizer,
# starting from a few files of the writer's own making.
# Usage: fuzz/run-uninstall-data.sh [SECONDS]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz"
corpus="$out/corpus-uninstall-data"
mkdir -p "$corpus"
src="$root/src"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$src" \
  "$root/fuzz/uninstall_data_fuzz.cpp" "$src/install/records/uninstall_data.cpp" \
  "$src/install/records/record_context.cpp" "$src/install/records/record_file.cpp" \
  "$src/install/records/record_file_portable.cpp" "$src/install/run/settings.cpp" "$src/payload/master_record.cpp" "$src/core/text_forms.cpp" \
  "$src/core/string.cpp" "$src/core/path.cpp" "$src/core/codepage_portable.cpp" "$src/core/text_format.cpp" \
  "$src/core/fatal.cpp" "$src/core/terminate_portable.cpp" "$src/core/error_text.cpp" \
  -o "$out/uninstall_data_fuzz"
# Seeds: a file with every section, and one with a body only.
ids="10 15 20 30 34 35 49 53 55 56 57 58 59 65 67 68 69 70 71 74 79 80 99 100 101 104 107 108 109 110 111 115"
{
  printf 'C:\\Acme\\a.txt\r\n~C:\\Acme\\sub\r\n!HKLM\\Software\\Acme\\Dir\r\n|C:\\Caf\xc3\xa9\\b.txt\r\n\r\n\r\n[Strings]\r\n'
  for id in $ids; do printf '~%s\r\nText %s\r\n' "$id" "$id"; done
  printf '~999\r\nAcme\r\n\r\n\r\n[AutoClose]\r\nAcmeMain,"*Acme, the editor",Close it,2\r\n'
  printf '\r\n\r\n[Associations]\r\n.acme~!~Acme.Doc~!~open~!~C:\\Acme\\a.ico\r\n'
  printf '\r\n\r\n[MSI]\r\n"C:\\Pkg\\r.msi",2\r\n\r\n\r\n[Registry2]\r\n\\HKLM\\Software\\Acme\r\n'
  printf '\r\n\r\n[ConditionalDelete]\r\n%%InstallDir%%\\*.bak,0,,8\r\n'
} > "$corpus/seed-every-section"
printf 'C:\\Windows\\win.ini\r\n' > "$corpus/seed-plain-list"
"$out/uninstall_data_fuzz" -max_total_time="${1:-60}" -max_len=16384 "$corpus"
