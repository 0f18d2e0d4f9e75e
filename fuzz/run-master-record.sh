#!/usr/bin/env bash
# Builds and runs the master-record fuzzer with clang's libFuzzer and AddressSanitizer.
# Usage: fuzz/run-master-record.sh [SECONDS]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz"
mkdir -p "$out/corpus-master-record"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root/src" \
  "$root/fuzz/master_record_fuzz.cpp" "$root/src/payload/master_record.cpp" "$root/src/install/run/settings.cpp" \
  "$root/src/core/string.cpp" -o "$out/master_record_fuzz"
"$out/master_record_fuzz" -max_total_time="${1:-60}" -max_len=65536 "$out/corpus-master-record"
