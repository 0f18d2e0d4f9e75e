#!/usr/bin/env bash
# Builds and runs the font-name and firewall-text fuzzer with libFuzzer and AddressSanitizer.
# Usage: fuzz/run-component-texts.sh [SECONDS]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz"
mkdir -p "$out/corpus-component-texts"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root/src" \
  "$root/fuzz/component_texts_fuzz.cpp" "$root/src/install/system/font_names.cpp" \
  "$root/src/install/system/firewall_list.cpp" "$root/src/core/text_forms.cpp" "$root/src/core/string.cpp" \
  "$root/src/core/codepage_portable.cpp" -o "$out/component_texts_fuzz"
"$out/component_texts_fuzz" -max_total_time="${1:-60}" -max_len=65536 "$out/corpus-component-texts"
