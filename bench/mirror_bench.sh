#!/usr/bin/env bash
# Mirrors: the 512 MiB archive of the download benchmark from nginx on
# 127.0.0.1 through two servers, the main one and a mirror, each behind a
# proxy that holds all it sends to 20 MiB/s together (an uplink, not a limit
# per connection). The main server alone; both; both with the mirror and
# then the main server stopped when half the bytes have arrived.
# Usage: bash bench/mirror_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh nginx-light time bc
source bench/release_build.sh
build_release halvory-launcher

work=$PWD/build/bench-mirror
launcher=$PWD/build/release/halvory-launcher
root=$PWD/build/bench/one
mkdir -p "$work"
[[ -f $root/site/filelist.dat ]] || /usr/bin/python3 bench/make_bench_site.py "$root" one
bytes=$(stat -c %s "$root/site/game1/data/big.bin.zip")
rate=$((20 << 20))

source bench/nginx.sh
proxies=()
stop_all() { for p in "${proxies[@]}"; do kill "$p" 2>/dev/null || true; done; stop_nginx; }
trap stop_all EXIT
start_nginx "$root/site" 8490

# start_proxy PORT NAME: a 20 MiB/s uplink in front of nginx; its pid in proxy_pid.
start_proxy() {
  rm -f "$work/$2.count"
  /usr/bin/python3 bench/rate_limited_proxy.py "$1" 8490 "$rate" "$work/$2.count" >"$work/$2.out" 2>&1 &
  proxy_pid=$!
  proxies+=("$proxy_pid")
  for _ in $(seq 100); do grep -q listening "$work/$2.out" && return; sleep 0.1; done
  echo "the proxy $2 did not start"; exit 1
}
sent() { cat "$work/$1.count" 2>/dev/null || echo 0; }

# update OPTIONS...: a fresh install; prints the download phase's seconds and
# the run's exit code (after the download, the run checks the folder against
# a fresh copy of the list, which only the main server has).
update() {
  local game=$work/game code=0
  rm -rf "$game"; mkdir -p "$game"; cp "$launcher" "$game/"
  XDG_CONFIG_HOME=$work/config "$game/halvory-launcher" --update --answer ok --list-public-key= "$@" \
    >"$work/out.txt" 2>&1 || code=$?
  cmp -s "$game/data/big.bin" "$root/source/data/big.bin" || { tail -5 "$work/out.txt" >&2; echo "the installed file differs" >&2; exit 1; }
  echo "$(sed -nE 's/^Phases: check [0-9.]+ s, download ([0-9.]+) s.*/\1/p' "$work/out.txt") $code"
}
mibps() { echo "scale=1; $bytes / 1048576 / $1" | bc -l; }

start_proxy 8491 main; main_pid=$proxy_pid
start_proxy 8492 mirror; mirror_pid=$proxy_pid
main=http://127.0.0.1:8491 mirror=http://127.0.0.1:8492

read -r alone _ < <(update --download-base-url "$main")
echo "main server alone: $(mibps "$alone") MiB/s ($alone s)"
read -r both _ < <(update --download-base-url "$main" --download-mirrors "$mirror")
echo "main server and mirror: $(mibps "$both") MiB/s ($both s)"

# Stops one proxy once both together have sent half the archive, while the update runs.
stop_halfway() {  # PID
  local start_main start_mirror
  start_main=$(sent main) start_mirror=$(sent mirror)
  while (($(sent main) - start_main + $(sent mirror) - start_mirror < bytes / 2)); do sleep 0.05; done
  kill "$1"
}
for lost in mirror main; do
  [[ $lost == mirror ]] && victim=$mirror_pid || victim=$main_pid
  stop_halfway "$victim" &
  stopper=$!
  read -r took code < <(update --download-base-url "$main" --download-mirrors "$mirror")
  wait "$stopper"
  echo "main server and mirror, the $lost stopped halfway: byte-exact, $(mibps "$took") MiB/s ($took s), exit $code:" \
    "$(grep -v '^Phases' "$work/out.txt" | grep . | tail -1)"
  if [[ $lost == mirror ]]; then start_proxy 8492 mirror; mirror_pid=$proxy_pid; fi
done
