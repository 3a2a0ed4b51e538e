#!/usr/bin/env bash
# The chunk store's usual chunk size against what a scattered edit costs a
# player: a file of random bytes (1 GiB) with 1 % of it changed in 20
# places; for each usual size (smallest a quarter of it, largest four
# times, as the publisher cuts), the chunks a launcher holding the old
# version fetches, their bytes as stored, and the release index it fetches.
# Usage: bash bench/publish_chunk_sizes.sh [BYTES [PLACES [PERCENT]]]
# Writes its figures to build/bench-chunk-sizes/results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bytes=${1:-$((1 << 30))} places=${2:-20} percent=${3:-1}
work=$PWD/build/bench-chunk-sizes
mkdir -p "$work"
(cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF &&
  cmake --build build/release -j"$(nproc)" --target published) >"$work/build.txt" 2>&1 || { tail -20 "$work/build.txt"; exit 1; }
program=$work/publish_chunk_sizes
g++ -O2 -std=c++20 -I. bench/publish_chunk_sizes.cpp build/release/published/libpublished.a \
  build/release/core/libcore.a -lzstd -lcrypto -o "$program"
results=$work/results.txt
echo "## $bytes random bytes, $percent % changed in $places places" | tee "$results"
"$program" "$bytes" "$places" "$percent" 32 64 128 256 | while read -r _ usual _ chunks _ fetched fetched_bytes _ index; do
  echo "usual $usual KiB: $chunks chunks; fetched $fetched chunks, $fetched_bytes bytes" \
       "($(echo "scale=2; 100 * $fetched_bytes / $bytes" | bc -l) % of the file); index $index bytes;" \
       "in all $((fetched_bytes + index)) bytes"
done | tee -a "$results"
