#!/usr/bin/env bash
# The launcher at game scale: 2,000, 20,000 and 100,000 small files in nested
# folders (half fetched as they are, half as deflated zips), served by nginx
# on 127.0.0.1. For each: the first install, the quick check of a second
# start, a full check and peak memory, beside aria2c -j10 and curl (ten at a
# time) for the download and md5sum for the check; then the download rate
# limit held over 30 s.
# Usage: bash bench/scale_bench.sh [COUNTS...]   (default: 2000 20000 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh aria2 time bc
source bench/release_build.sh
build_release halvory-launcher

work=$PWD/build/bench-scale
launcher=$PWD/build/release/halvory-launcher
mkdir -p "$work"
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(2000 20000 100000)

source bench/nginx.sh
trap stop_nginx EXIT

# Runs --update in folder; prints "check download unpack peak-KiB".
update() {  # $1 folder, options...
  local folder=$1; shift
  XDG_CONFIG_HOME=$work/config /usr/bin/time -f '%M' -o "$work/mem.txt" "$folder/halvory-launcher" --update \
    --answer ok --download-base-url http://127.0.0.1:8483 --list-public-key= "$@" >"$work/out.txt" 2>&1 ||
    { tail -5 "$work/out.txt"; exit 1; }
  sed -nE 's/^Phases: check ([0-9.]+) s, download ([0-9.]+) s, unpack ([0-9.]+) s/\1 \2 \3/p' "$work/out.txt" |
    tr '\n' ' '
  cat "$work/mem.txt"
}
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }

for count in "${counts[@]}"; do
  root=$work/n$count
  /usr/bin/python3 bench/make_scale_site.py "$root" "$count"
  start_nginx "$root/site" 8483
  game=$root/game
  rm -rf "$game"; mkdir -p "$game"; cp "$launcher" "$game/"
  read -r _ dl unpack mem < <(update "$game" --part-start-spacing-ms 0)
  read -r quick _ _ _ < <(update "$game")
  read -r full _ _ _ < <(update "$game" --full-check)
  # At the default spacing the parts start 50 a second: only small games are timed so.
  dl20="(not run)"
  if ((count <= 2000)); then
    rm -rf "$game"; mkdir -p "$game"; cp "$launcher" "$game/"
    read -r _ dl20 _ _ < <(update "$game")
  fi
  sed -E 's/^([^|]*)\|[^|]*\|[0-9]+(\[(.*)\])?\r?$/\1|\3/' "$root/site/filelist.dat" |
    awk -F'|' '{ path = ($2 != "") ? $2 : $1; gsub(/\\/, "/", path); print "http://127.0.0.1:8483/game1/" path }' \
    >"$root/urls.txt"
  rm -rf "$root/aria"; mkdir -p "$root/aria"
  aria=$(seconds aria2c -j10 -q --allow-overwrite=true -d "$root/aria" -i "$root/urls.txt")
  rm -rf "$root/curl"; mkdir -p "$root/curl"
  curlt=$(seconds bash -c "cd '$root/curl' && xargs -P10 -n100 curl -s --remote-name-all < '$root/urls.txt'")
  md5=$(seconds bash -c "find '$root/source' -type f -print0 | xargs -0 md5sum")
  echo "$count files: install download ${dl} s (spacing 0; ${dl20} s at the default 20 ms), unpack ${unpack} s," \
    "peak $((mem / 1024)) MiB; quick check of a second start ${quick} s; full check ${full} s;" \
    "aria2c -j10 ${aria} s; curl ten at a time ${curlt} s; md5sum ${md5} s"
  stop_nginx
done

# The rate limit: a 40 MiB file held to 1 MiB/s, so the download lasts 40 s.
root=$work/rate
if [[ ! -f $root/site/filelist.dat ]]; then
  mkdir -p "$root/site/game1/data" "$root/site/update"
  head -c $((40 << 20)) /dev/urandom >"$root/site/game1/data/big.bin"
  printf 'data\\big.bin|%s|%d\r\n' "$(md5sum <"$root/site/game1/data/big.bin" | cut -d' ' -f1)" $((40 << 20)) \
    >"$root/site/filelist.dat"
  printf false >"$root/site/update/is_update.dat"; printf bench >"$root/site/update/game_version.dat"
  printf 1.4.7 >"$root/site/update/launcher_version.dat"
fi
start_nginx "$root/site" 8483
rm -rf "$root/game"; mkdir -p "$root/game"; cp "$launcher" "$root/game/"
read -r _ rated _ _ < <(update "$root/game" --max-download-rate 1M --part-start-spacing-ms 0)
echo "rate limit 1 MiB/s: 40 MiB in $rated s = $(echo "scale=3; 40 / $rated" | bc -l) MiB/s"
