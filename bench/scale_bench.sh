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
bash scripts/setup.sh
for p in aria2 time bc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { [[ $(id -u) -eq 0 ]] && apt-get install -y -qq "$p" >/dev/null || sudo apt-get install -y -qq "$p" >/dev/null; }
done
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target halvory-launcher

work=$PWD/build/bench-scale
launcher=$PWD/build/release/halvory-launcher
mkdir -p "$work/tmp"
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(2000 20000 100000)

start_nginx() {  # $1 site folder, $2 port
  cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  sendfile on;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$2; root $1; }
}
CONF
  nginx -c "$work/nginx.conf" -e "$work/nginx-error.log"
}
stop_nginx() { [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; sleep 0.5; rm -f "$work/nginx.pid"; }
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
  rm -rf "$game"; mkdir -p "$game"; cp "$launcher" "$game/"
  read -r _ dl20 _ _ < <(update "$game")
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

# The rate limit: a 64 MiB file held to 1 MiB/s for 30 s and more.
root=$work/rate
if [[ ! -f $root/site/filelist.dat ]]; then
  mkdir -p "$root/site/game1/data" "$root/site/update"
  head -c $((64 << 20)) /dev/urandom >"$root/site/game1/data/big.bin"
  printf 'data\\big.bin|%s|%d\r\n' "$(md5sum <"$root/site/game1/data/big.bin" | cut -d' ' -f1)" $((64 << 20)) \
    >"$root/site/filelist.dat"
  printf false >"$root/site/update/is_update.dat"; printf bench >"$root/site/update/game_version.dat"
  printf 1.4.7 >"$root/site/update/launcher_version.dat"
fi
start_nginx "$root/site" 8483
rm -rf "$root/game"; mkdir -p "$root/game"; cp "$launcher" "$root/game/"
( "$root/game/halvory-launcher" --update --answer ok --download-base-url http://127.0.0.1:8483 --list-public-key= \
    --max-download-rate 1M >/dev/null 2>&1 || true ) &
sleep 5
b0=$(du -sb --apparent-size "$root/game/data" 2>/dev/null | cut -f1 || echo 0)
# The file is preallocated: count the parts recorded instead of its size.
p0=$(grep -c 'Part downloaded' "$root/game/LauncherLog.txt" || true)
sleep 30
p1=$(grep -c 'Part downloaded' "$root/game/LauncherLog.txt" || true)
kill %1 2>/dev/null || true; wait 2>/dev/null || true
echo "rate limit 1 MiB/s: $(( (p1 - p0) * 2 )) MiB in 30 s = $(echo "scale=3; ($p1 - $p0) * 2 / 30" | bc -l) MiB/s (parts of 2 MiB finished; ${b0} bytes allocated at 5 s)"
