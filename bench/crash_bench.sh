#!/usr/bin/env bash
# What a SIGKILL in the middle of a download costs: the 512 MiB archive of the
# download benchmark, from nginx on 127.0.0.1 through bench/rate_limited_proxy.py
# at each rate (0: straight from nginx, no limit), into a folder on disk. Each
# run is killed once a share of the archive's bytes (40 % to 60 %, a different
# one each run) has crossed the link, then started again to the end. Fetched
# again: the bytes of the two runs less those of an uninterrupted run (the
# proxy's counter, or nginx's $body_bytes_sent without it). Of those, the
# finished parts lost are the parts the killed run had received whole ("Part
# downloaded.") less those its restart recovered from the journal; the rest
# was in flight. Then the cost of the syncs: the uninterrupted download phase
# at each journal interval and without the journal (0), alternating, median.
# Usage: bash bench/crash_bench.sh [RUNS] ["INTERVALS ms"] ["RATES MiB/s"] [LAUNCHER]
#   (defaults 5, "1000 100" (the old default and the new), "20 50 100 0", the release build of this tree;
#   figures go to bench/RESULTS.md by hand)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh nginx-light bc
source bench/release_build.sh
build_release halvory-launcher

runs=${1:-5}
read -r -a intervals <<<"${2:-1000 100}"
read -r -a rates <<<"${3:-20 50 100 0}"
work=$PWD/build/bench-crash
launcher=$(realpath "${4:-build/release/halvory-launcher}")
root=$PWD/build/bench/one
mkdir -p "$work"
[[ -f $root/site/filelist.dat ]] || /usr/bin/python3 bench/make_bench_site.py "$root" one
bytes=$(stat -c %s "$root/site/game1/data/big.bin.zip")
mib=1048576

source bench/nginx.sh
proxy_pid=
stop_proxy() {
  [[ -n $proxy_pid ]] || return 0
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  proxy_pid=
}
launcher_pid=
stop_all() {
  [[ -z $launcher_pid ]] || kill -KILL "$launcher_pid" 2>/dev/null || true
  stop_proxy
  stop_nginx
}
trap stop_all EXIT
start_nginx "$root/site" 8500 "$work/access.log"

# start_proxy MIB_PER_S: the link every run of that rate goes through.
start_proxy() {
  rm -f "$work/proxy.count" "$work/proxy.out"
  /usr/bin/python3 bench/rate_limited_proxy.py 8501 8500 $(($1 * mib)) "$work/proxy.count" >"$work/proxy.out" 2>&1 &
  proxy_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/proxy.out" && return; sleep 0.1; done
  echo "the proxy did not start"
  exit 1
}
# Bytes the link has carried so far.
carried() {
  if [[ -n $proxy_pid ]]; then
    cat "$work/proxy.count" 2>/dev/null || echo 0
  else
    awk '{ sum += $4 } END { printf "%.0f\n", sum }' "$work/access.log" 2>/dev/null || echo 0
  fi
}
# Once the connections of a launcher that ended are closed and counted.
settled() {
  local before after
  after=$(carried)
  while :; do
    before=$after
    sleep 0.3
    after=$(carried)
    [[ $after == "$before" ]] && break
  done
  echo "$after"
}

game=$work/game
fresh_game() { rm -rf "$game"; mkdir -p "$game"; cp "$launcher" "$game/halvory-launcher"; }
# launch OUT INTERVAL: starts the launcher on the game folder; its pid in launcher_pid.
launch() {
  XDG_CONFIG_HOME=$work/config "$game/halvory-launcher" --update --answer ok --download-base-url "$url" \
    --list-public-key= --journal-interval-ms "$2" >"$1" 2>&1 &
  launcher_pid=$!
}
finish() {
  local code=0
  wait "$launcher_pid" || code=$?
  launcher_pid=
  [[ $code == 0 ]] || { tail -n 5 "$1"; echo "the launcher exited $code"; exit 1; }
  cmp -s "$game/data/big.bin" "$root/source/data/big.bin" || { echo "the installed file differs"; exit 1; }
}
download_seconds() { sed -nE 's/^Phases: check [0-9.]+ s, download ([0-9.]+) s.*/\1/p' "$1"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mean_max() { awk '{ s += $1; if (NR == 1 || $1 > m) m = $1 } END { printf "%.1f (max %.1f)", s / NR, m }'; }

# uninterrupted INTERVAL: the download phase's seconds in run_seconds, the bytes carried in run_bytes.
uninterrupted() {
  fresh_game
  local from
  from=$(settled)
  launch "$work/whole.txt" "$1"
  finish "$work/whole.txt"
  run_seconds=$(download_seconds "$work/whole.txt")
  run_bytes=$(($(settled) - from))
}

# killed INTERVAL SHARE_PERCENT BASELINE: MiB fetched again in run_again, finished parts lost in run_lost.
killed() {
  fresh_game
  local from at
  from=$(settled)
  at=$((from + bytes * $2 / 100))
  launch "$work/killed.txt" "$1"
  while [[ $(carried) -lt $at ]]; do
    kill -0 "$launcher_pid" 2>/dev/null || { echo "the launcher ended before the kill"; exit 1; }
    sleep 0.01
  done
  kill -KILL "$launcher_pid"
  wait "$launcher_pid" 2>/dev/null || true
  launcher_pid=
  local finished
  finished=$(grep -c ': Part downloaded\.' "$game/LauncherLog.txt" || true)
  launch "$work/restart.txt" "$1"
  finish "$work/restart.txt"
  local recovered
  recovered=$(sed -nE 's/.*Journal: ([0-9]+) parts recovered.*/\1/p' "$game/LauncherLog.txt")
  run_again=$(echo "scale=1; ($(settled) - $from - $3) / $mib" | bc -l)
  run_lost=$((finished - ${recovered:-0}))
}

for rate in "${rates[@]}"; do
  stop_proxy
  if [[ $rate == 0 ]]; then
    url=http://127.0.0.1:8500 label=unlimited
  else
    start_proxy "$rate"
    url=http://127.0.0.1:8501 label="$rate MiB/s"
  fi
  declare -A seconds=()
  baseline=
  for ((run = 0; run < runs; run++)); do
    for interval in "${intervals[@]}" 0; do
      uninterrupted "$interval"
      seconds[$interval]+="$run_seconds "
      baseline=${baseline:-$run_bytes}
    done
  done
  costs="download phase, median of $runs:"
  zero=$(printf '%s\n' ${seconds[0]} | median)
  for interval in "${intervals[@]}"; do
    m=$(printf '%s\n' ${seconds[$interval]} | median)
    costs+=" journal $interval ms $m s ($(echo "scale=1; ($m - $zero) * 100 / $zero" | bc -l) %),"
  done
  echo "$label: $costs without $zero s; an uninterrupted run carries $baseline bytes (the archive: $bytes)"
  for interval in "${intervals[@]}"; do
    again=() lost=()
    for ((run = 0; run < runs; run++)); do
      killed "$interval" $((40 + 20 * run / (runs > 1 ? runs - 1 : 1))) "$baseline"
      again+=("$run_again") lost+=("$run_lost")
    done
    echo "$label, journal $interval ms: fetched again $(printf '%s\n' "${again[@]}" | mean_max) MiB," \
      "finished parts lost $(printf '%s\n' "${lost[@]}" | mean_max) [runs: ${again[*]} MiB; ${lost[*]} parts]"
  done
done
