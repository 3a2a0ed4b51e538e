#!/usr/bin/env bash
# The first install of a game of many small files published with
# halvory-publish and served by nginx on 127.0.0.1: the launcher's phases
# (`Phases:` line of --update), its whole run and its second start, against
# curl ten at a time fetching the same game's archives. A launcher with the
# list key installs every file from the chunk store where the tree has one.
# Then a release (bench/make_game_release.py: 1 % of the files changed, a few
# renamed, one copied) is published into the same tree, and the launcher's
# update of the first release's folder is measured the same way, with the
# bytes it fetched from chunks/, against curl ten at a time fetching the
# archives of the list lines the release changed.
# Usage: bash bench/many_files_install_bench.sh [FILES [BYTES [LAUNCHER...]]]
#   (default 100000 files, 400 MiB, the release build of the working tree;
#   several launchers are run in turn, RUNS times each, default 2; UPDATE_RUNS
#   updates of each, default 1, 0: no release)
# Writes its figures to build/bench-many-files/results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000} bytes=${2:-$((400 << 20))}
shift $(($# < 2 ? $# : 2))
runs=${RUNS:-2} update_runs=${UPDATE_RUNS:-1}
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
access=$work/access.log

/usr/bin/python3 bench/make_publish_game.py "$work/game" "$files" "$bytes"
if [[ ! -f $work/list-public-key.txt ]]; then
  "$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p' >"$work/list-public-key.txt"
fi
list_key=$(cat "$work/list-public-key.txt")
# A tree left by an earlier run holds its release: this publishes the first
# one again over it.
"$publish" --game "$work/game" --out "$work/tree" --list-key "$work/list.pem" --game-version 1 --quiet
start_nginx "$work/tree" "$port" "$access"
# The archive addresses of list lines (the file's own name when it has no archive).
archive_urls() {  # filelist
  sed -E 's/^([^|]*)\|[^|]*\|[0-9]+(\[(.*)\])?\r?$/\1|\3/' "$1" |
    awk -F'|' -v base="$base" '{ path = ($2 != "") ? $2 : $1; gsub(/\\/, "/", path); print base "/game1/" path }'
}
archive_urls "$work/tree/filelist.dat" >"$work/urls.txt"

# Runs a command; sets wall and cpu (user + system, children included).
measure() {  # output-file command...
  local out=$1 user system
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >"$out" 2>&1 || { tail -5 "$out" >&2; exit 1; }
  read -r wall user system < <(tail -n 1 "$work/time.txt")
  cpu=$(printf '%.2f' "$(echo "$user + $system" | bc -l)")
}
# What nginx sent since the log was emptied: requests, connections, bytes of
# chunk packs, of the store's other files (release index, chunks.dat), of
# archives, and in all.
served() {
  awk '{ n++; c[$6] = 1; all += $4
         if ($2 ~ /^\/chunks\/.*\.pack$/) packs += $4; else if ($2 ~ /^\/chunks/) store += $4
         else if ($2 ~ /^\/game1\//) zips += $4 }
    END { for (k in c) conns++
          printf "%d requests over %d connections; bytes: packs %d, store index %d, archives %d, all %d", n, conns, packs, store, zips, all }' "$access"
}
curl_ten() {  # urls-file
  rm -rf "$work/curl"
  mkdir -p "$work/curl"
  : >"$access"
  measure "$work/curl.out" bash -c "cd '$work/curl' && xargs -P10 -n100 curl -s -f --remote-name-all < '$1'"
  curlt=$wall
  note "curl ten at a time: ${wall} s, ${cpu} CPU; $(served)"
}
launcher_run() {  # player label
  sync  # what the removal left to write would weigh on the run's syncs
  : >"$access"
  measure "$work/launcher.out" env XDG_CONFIG_HOME="$1.config" "$1/halvory-launcher" --update --answer ok \
    --download-base-url "$base" --list-public-key "$list_key"
  note "$2: ${wall} s ($(printf '%.2f' "$(echo "$wall / $curlt" | bc -l)") × curl), ${cpu} CPU;" \
    "$(grep '^Phases:' "$work/launcher.out"); $(served);" \
    "$(grep -ho 'Chunk store: .*' "$1/LauncherLog.txt" | tail -n 1)"
}

note "## $files files, $(du -sb "$work/game" | cut -f1) bytes, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
sum_sizes() { find "$1" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }'; }
note "tree: $(sum_sizes "$work/tree/game1") bytes of archives, $(sum_sizes "$work/tree/chunks") bytes in chunks/"
for run in $(seq "$runs"); do
  curl_ten "$work/urls.txt"
  for i in "${!launchers[@]}"; do
    player=$work/player-$i
    rm -rf "$player" "$player.config"
    mkdir -p "$player"
    cp "${launchers[$i]}" "$player/halvory-launcher"
    launcher_run "$player" "run $run: ${launchers[$i]}: first install"
    installed=$(find "$player/data" -type f -name '*.bin' | wc -l)
    [[ $installed == "$files" ]] || { echo "many_files_install_bench: $installed of $files files installed" >&2; exit 1; }
    launcher_run "$player" "run $run: second start"
  done
done
((update_runs > 0)) || exit 0

rm -rf "$work/game-2"
cp -a "$work/game" "$work/game-2"
changed=$(/usr/bin/python3 bench/make_game_release.py "$work/game-2")
cp "$work/tree/filelist.dat" "$work/filelist-1.dat"
measure "$work/publish.out" "$publish" --game "$work/game-2" --out "$work/tree" --list-key "$work/list.pem" --quiet
note "release: $changed bytes of new content; published in ${wall} s"
# The archives of the lines the release added or changed: what a client that
# knows only the list fetches.
grep -vxF -f "$work/filelist-1.dat" "$work/tree/filelist.dat" >"$work/filelist-changed.dat" || true
archive_urls "$work/filelist-changed.dat" >"$work/urls-changed.txt"
note "$(wc -l <"$work/urls-changed.txt") list lines changed"
for run in $(seq "$update_runs"); do
  curl_ten "$work/urls-changed.txt"
  for i in "${!launchers[@]}"; do
    rm -rf "$work/updated" "$work/updated.config"
    cp -a "$work/player-$i" "$work/updated"
    [[ ! -d $work/player-$i.config ]] || cp -a "$work/player-$i.config" "$work/updated.config"
    launcher_run "$work/updated" "update $run: ${launchers[$i]}"
    # The launcher deletes nothing: the renamed files' old names stay.
    if diff -rq "$work/game-2/data" "$work/updated/data" | grep -v "^Only in $work/updated/data" >&2; then
      echo "many_files_install_bench: the update did not make the release" >&2
      exit 1
    fi
  done
done
echo; echo "Figures in $results; copy them into bench/RESULTS.md with the date and machine."
