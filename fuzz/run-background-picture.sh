#!/usr/bin/env bash
# Builds and runs the background-picture fuzzer with clang's libFuzzer and AddressSanitizer.
# Usage: fuzz/run-background-picture.sh [SECONDS]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz"
mkdir -p "$out/corpus-background-picture"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root/src" \
  "$root/fuzz/background_picture_fuzz.cpp" "$root/src/ui/background_window_layout.cpp" \
  -o "$out/background_picture_fuzz"
"$out/background_picture_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$out/corpus-background-picture"
