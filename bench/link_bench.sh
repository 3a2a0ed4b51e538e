#!/usr/bin/env bash
# A server 25 ms away (50 ms round trip): nginx behind bench/latency_proxy.py,
# the launcher's headless first install and second start against aria2c -j10
# and curl ten at a time on the same files: COUNT small files (1-8 KiB, half
# zipped; default 2000) and one 512 MiB archive.
# Usage: bash bench/link_bench.sh [COUNT] [DELAY_MS]
# Prints its figures; they are copied by hand into bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-2000} delay=${2:-25}
bash scripts/setup.sh nginx-light aria2 bc
source bench/release_build.sh
build_release halvory-launcher

work=$PWD/build/link-bench
launcher=$PWD/build/release/halvory-launcher
mkdir -p "$work"
source bench/nginx.sh
proxy_pid=""
cleanup() {
  [[ -z $proxy_pid ]] || kill "$proxy_pid" 2>/dev/null || true
  stop_nginx
}
trap cleanup EXIT

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
# The whole run, and its phases as the launcher reports them.
launcher_run() {  # base folder options...
  local base=$1 folder=$2 t0 t1
  shift 2
  t0=$(date +%s.%N)
  XDG_CONFIG_HOME=$work/config "$folder/halvory-launcher" --update --answer ok --download-base-url "$base" \
    --list-public-key= "$@" >"$work/launcher.out" 2>&1 || { tail -n 5 "$work/launcher.out"; exit 1; }
  t1=$(date +%s.%N)
  printf '%.2f s (%s)' "$(echo "$t1 - $t0" | bc -l)" "$(grep '^Phases:' "$work/launcher.out" | sed 's/^Phases: //')"
}
fresh_folder() { rm -rf "$1"; mkdir -p "$1"; cp "$launcher" "$1/"; }

run_site() {  # label site
  local label=$1 site=$2 base urls
  stop_nginx
  start_nginx "$site" 8490 "$work/access.log"
  [[ -z $proxy_pid ]] || kill "$proxy_pid" 2>/dev/null || true
  /usr/bin/python3 bench/latency_proxy.py 8491 8490 "$delay" >"$work/proxy.out" 2>&1 &
  proxy_pid=$!
  until grep -q listening "$work/proxy.out" 2>/dev/null; do sleep 0.1; done
  base=http://127.0.0.1:8491
  urls=$work/urls.txt
  awk -F'|' -v b="$base" '{ u = $1; gsub(/\\/, "/", u); if (match($3, /\[.*\]/)) u = substr($3, RSTART + 1, RLENGTH - 2); print b "/game1/" u }' \
    "$site/filelist.dat" | tr -d '\r' >"$urls"
  echo "## $label, ${delay} ms each way"
  for spacing in 20 0; do
    fresh_folder "$work/game"
    echo "launcher, first install, spacing $spacing ms: $(launcher_run "$base" "$work/game" --part-start-spacing-ms "$spacing")"
  done
  : >"$work/access.log"
  echo "launcher, second start: $(launcher_run "$base" "$work/game") with $(wc -l <"$work/access.log") requests"
  rm -rf "$work/aria"
  echo "aria2c -j10: $(seconds aria2c -j10 -x1 -q -d "$work/aria" -i "$urls") s"
  rm -rf "$work/curl"
  mkdir -p "$work/curl"
  echo "curl ten at a time: $(seconds bash -c "cd '$work/curl' && xargs -P10 -n50 curl -s --remote-name-all < '$urls'") s"
}

/usr/bin/python3 bench/make_scale_site.py "$work/many-$count" "$count"
run_site "$count small files" "$work/many-$count/site"
mkdir -p "$work/one"
[[ -f $work/one/site/filelist.dat ]] || /usr/bin/python3 bench/make_bench_site.py "$work/one" one
run_site "one 512 MiB archive" "$work/one/site"
