#!/usr/bin/env bash
# The first install of a game of many small files published with
# halvory-publish (a single-file zip per file) and served by nginx on
# 127.0.0.1: the launcher's phases (`Phases:` line of --update) and its
# whole run, against curl ten at a time fetching the same archives.
# Usage: bash bench/many_files_install_bench.sh [FILES [BYTES [LAUNCHER...]]]
#   (default 100000 files, 400 MiB, the release build of the working tree;
#   several launchers are run in turn, RUNS times each, default 3)
# Writes its figures to build/bench-many-files/results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000} bytes=${2:-$((400 << 20))}
shift $(($# < 2 ? $# : 2))
runs=${RUNS:-3}
bash scripts/setup.sh nginx-light bc time
source bench/release_build.sh
build_release halvory-publish
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
launchers=("$@")
if [[ ${#launchers[@]} -eq 0 ]]; then
  build_release halvory-launcher
  launchers=("$PWD/build/release/halvory-launcher")
fi
work=$PWD/build/bench-many-files
export XDG_DATA_HOME=$work/data  # halvory-publish's state
mkdir -p "$work"
results=$work/results.txt
: >"$results"
note() { echo "$*" | tee -a "$results"; }

source bench/nginx.sh
trap stop_nginx EXIT
port=8487
base=http://127.0.0.1:$port

/usr/bin/python3 bench/make_publish_game.py "$work/game" "$files" "$bytes"
if [[ ! -f $work/list-public-key.txt ]]; then
  "$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p' >"$work/list-public-key.txt"
fi
list_key=$(cat "$work/list-public-key.txt")
"$publish" --game "$work/game" --out "$work/tree" --list-key "$work/list.pem" --game-version 1 --quiet
start_nginx "$work/tree" "$port"
sed -E 's/^([^|]*)\|[^|]*\|[0-9]+(\[(.*)\])?\r?$/\1|\3/' "$work/tree/filelist.dat" |
  awk -F'|' -v base="$base" '{ path = ($2 != "") ? $2 : $1; gsub(/\\/, "/", path); print base "/game1/" path }' \
    >"$work/urls.txt"
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }

note "## $files files, $(du -sb "$work/game" | cut -f1) bytes, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  rm -rf "$work/curl"; mkdir -p "$work/curl"
  curlt=$(seconds bash -c "cd '$work/curl' && xargs -P10 -n100 curl -s --remote-name-all < '$work/urls.txt'")
  note "run $run: curl ten at a time ${curlt} s"
  for launcher in "${launchers[@]}"; do
    player=$work/player
    rm -rf "$player" "$work/config"; mkdir -p "$player"; cp "$launcher" "$player/halvory-launcher"
    # What the removal left to write would weigh on the run's syncs.
    sync
    t0=$(date +%s.%N)
    XDG_CONFIG_HOME=$work/config "$player/halvory-launcher" --update --answer ok --download-base-url "$base" \
      --list-public-key "$list_key" >"$work/launcher.out" 2>&1 || { tail -5 "$work/launcher.out" >&2; exit 1; }
    t1=$(date +%s.%N)
    whole=$(echo "$t1 - $t0" | bc -l)
    installed=$(find "$player/data" -type f -name '*.bin' | wc -l)
    [[ $installed == "$files" ]] || { echo "many_files_install_bench: $installed of $files files installed" >&2; exit 1; }
    note "run $run: $launcher: whole run ${whole} s ($(echo "scale=2; $whole / $curlt" | bc -l) × curl);" \
      "$(grep '^Phases:' "$work/launcher.out")"
  done
done
echo; echo "Figures in $results; copy them into bench/RESULTS.md with the date and machine."
