#!/usr/bin/env bash
# What writing the log costs: 110,000 lines from 10 threads into a file on
# disk, with the echo to standard output (a pipe) and without it; the CPU
# time of the writing process (user + system) and the wall time until every
# line is in the file, the median of seven runs each.
# Usage: bash bench/log_bench.sh [TREE]   (TREE: another checkout to measure,
# such as a worktree of an earlier commit; default this one. Figures go to
# bench/RESULTS.md by hand.)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$PWD/bench
tree=$(cd "${1:-.}" && pwd)
work=$PWD/build/bench-log
mkdir -p "$work"

(cd "$tree" && cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF &&
  cmake --build build/release -j"$(nproc)" --target core) >"$work/build.txt" 2>&1 || { tail -20 "$work/build.txt"; exit 1; }
program=$work/log_lines_bench
g++ -O2 -std=c++20 -I"$tree" "$bench/log_lines_bench.cpp" "$tree/build/release/core/libcore.a" \
  "$tree/build/release/platform/libplatform.a" -lcrypto -pthread -o "$program"

run() {  # $1 echo (0 or 1): prints "cpu user system wall"
  "$program" "$work/LauncherLog.txt" 10 110000 "$1" 2>"$work/figures.txt" | cat >/dev/null
  sed -nE 's/^lines 110000 cpu ([0-9.]+) user ([0-9.]+) system ([0-9.]+) wall ([0-9.]+)$/\1 \2 \3 \4/p' "$work/figures.txt"
}
median() { sort -n | sed -n 4p; }

for echo in 0 1; do
  figures=()
  for _ in 1 2 3 4 5 6 7; do
    line=$(run "$echo")
    [[ -n $line ]] || { cat "$work/figures.txt"; exit 1; }
    figures+=("$line")
  done
  echo "echo $echo: cpu user system wall (median by cpu): $(printf '%s\n' "${figures[@]}" | median)"
done
