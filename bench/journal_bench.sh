#!/usr/bin/env bash
# What the journal of finished parts costs: the 512 MiB download, served by
# nginx on 127.0.0.1 into a folder on disk, with the journal (the default,
# 100 ms) and without it (--journal-interval-ms 0), at the default
# part start spacing and at 0. Runs alternate; the median of five is reported.
# Usage: bash bench/journal_bench.sh   (figures go to bench/RESULTS.md by hand)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source bench/release_build.sh
build_release halvory-launcher

work=$PWD/build/bench-journal
launcher=$PWD/build/release/halvory-launcher
mkdir -p "$work"
/usr/bin/python3 bench/make_bench_site.py "$work" one
source bench/nginx.sh
start_nginx "$work/site" 8482
trap stop_nginx EXIT

download_seconds() {  # $1 spacing, $2 journal interval
  rm -rf "$work/game"; mkdir -p "$work/game"; cp "$launcher" "$work/game/"
  XDG_CONFIG_HOME=$work/config "$work/game/halvory-launcher" --update --answer ok \
    --download-base-url http://127.0.0.1:8482 --list-public-key= --part-start-spacing-ms "$1" \
    --journal-interval-ms "$2" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
  sed -nE 's/^Phases: check [0-9.]+ s, download ([0-9.]+) s.*/\1/p' "$work/out.txt"
}
median() { sort -n | sed -n 3p; }

for spacing in 20 0; do
  with=(); without=()
  for _ in 1 2 3 4 5; do
    with+=("$(download_seconds "$spacing" 100)")
    without+=("$(download_seconds "$spacing" 0)")
  done
  w=$(printf '%s\n' "${with[@]}" | median)
  wo=$(printf '%s\n' "${without[@]}" | median)
  echo "spacing $spacing ms: with the journal $w s, without $wo s, cost $(echo "scale=1; ($w - $wo) * 100 / $wo" | bc -l) %"
done
