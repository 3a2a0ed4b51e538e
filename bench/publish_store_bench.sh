#!/usr/bin/env bash
# What the chunk store costs at publish time and on the server, with the
# archives beside it (the default) and without them (--no-archives): the
# first publish, an unchanged republish, the tree's size, the store's (its
# packs and release index) and the index's share of the release's bytes.
# Two games: many small files (bench/make_publish_game.py) and one large file
# (text-like and random bytes in 4 MiB turns, as chunk_publish_bench.sh).
# Usage: bash bench/publish_store_bench.sh [FILES [BYTES [LARGE]]]
#        (default 100000 files of 2 GiB in all; a large file of 1 GiB)
# BASELINE=FILE: a halvory-publish from before the store, measured the same
# way as "today" (build one from an earlier commit with bench/release_build.sh).
# Writes its figures to build/bench-store/results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000} bytes=${2:-$((2 << 30))} large=${3:-$((1 << 30))}
source bench/release_build.sh
build_release halvory-publish
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
work=$PWD/build/bench-store
mkdir -p "$work"
results=$work/results.txt
: >"$results"
note() { echo "$*" | tee -a "$results"; }
measure() {
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >/dev/null 2>"$work/failure.txt" ||
    { echo "publish_store_bench: $* failed:" >&2; cat "$work/failure.txt" >&2; return 1; }
  read -r wall user system <"$work/time.txt"
  echo "$wall $(echo "$user + $system" | bc -l)"
}
better() { if [[ -z $1 ]] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }

# Made once: the generator run again over its folder does not give the same files.
[[ -d $work/many ]] || /usr/bin/python3 bench/make_publish_game.py "$work/many" "$files" "$bytes"
mkdir -p "$work/large"
[[ -f $work/large/big.pak && $(stat -c %s "$work/large/big.pak") == "$large" ]] ||
  /usr/bin/python3 - "$work/large/big.pak" "$large" <<'PY'
import os, random, sys
path, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261216)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(2, 9)))
         for _ in range(3000)]
with open(path, "wb") as out:
    written, run = 0, 4 << 20
    while written < total:
        size = min(run, total - written)
        if (written // run) % 2:
            out.write(random.Random(written).randbytes(size))
        else:
            text = bytearray()
            while len(text) < size:
                text += b" ".join(rng.choice(words) for _ in range(16)) + b"\n"
            out.write(bytes(text[:size]))
        written += size
PY
[[ -f $work/list.pem ]] || "$publish" --make-key "$work/list.pem" >/dev/null

# The store of a tree: the release index chunks.dat names and the packs it names.
store_sizes() {  # $1 tree: prints "index_bytes store_bytes"
  local index
  index=$(sed -nE 's/^release\|(chunks\/[0-9a-f]{64}\.files)\|.*/\1/p' "$1/chunks.dat" | tr -d '\r')
  local packs
  packs=$(zstd -q -d -c "$1/$index" | awk '$1 == "pack" { s += $3 } END { print s + 0 }')
  echo "$(stat -c %s "$1/$index") $((packs + $(stat -c %s "$1/$index")))"
}

for game in many large; do
  folder=$work/$game
  listed=$(find "$folder" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  count=$(find "$folder" -type f | wc -l)
  note "## $game: $count files, $listed bytes; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  find "$folder" -type f -exec cat {} + >/dev/null  # every run reads from the page cache
  modes=(archives no-archives)
  [[ -n ${BASELINE:-} ]] && modes=(baseline "${modes[@]}")
  declare -A first=() first_cpu=()
  # Each first figure is the better of two runs, the modes taken in turn.
  for _ in 1 2; do
    for mode in "${modes[@]}"; do
      program=$publish extra=()
      [[ $mode == baseline ]] && program=$BASELINE
      [[ $mode == no-archives ]] && extra=(--no-archives)
      rm -rf "$work/tree-$mode" "$work/state-$mode"
      read -r wall cpu <<<"$(measure "$program" --game "$folder" --out "$work/tree-$mode" --state "$work/state-$mode" \
        --list-key "$work/list.pem" --game-version 1 --quiet "${extra[@]}")"
      [[ $(better "${first[$mode]:-}" "$wall") == "$wall" ]] && first[$mode]=$wall first_cpu[$mode]=$cpu
    done
  done
  for mode in "${modes[@]}"; do
    program=$publish extra=()
    [[ $mode == baseline ]] && program=$BASELINE
    [[ $mode == no-archives ]] && extra=(--no-archives)
    again=""
    for _ in 1 2 3; do
      read -r wall _ <<<"$(measure "$program" --game "$folder" --out "$work/tree-$mode" --state "$work/state-$mode" \
        --list-key "$work/list.pem" --game-version 1 --quiet "${extra[@]}")"
      again=$(better "$again" "$wall")
    done
    tree=$(du -sb --exclude=.halvory-publish "$work/tree-$mode" | cut -f1)
    line="$mode: first publish ${first[$mode]} s (${first_cpu[$mode]} s of processor), unchanged republish $again s, tree $tree bytes"
    if [[ $mode != baseline ]]; then
      read -r index store <<<"$(store_sizes "$work/tree-$mode")"
      line+=", of it the store $store bytes, its release index $index bytes ($(echo "scale=3; 100 * $index / $listed" | bc -l) % of the release)"
    fi
    note "$line"
  done
  if [[ -n ${BASELINE:-} ]]; then
    note "first publish against the baseline: archives $(echo "scale=2; ${first[archives]} / ${first[baseline]}" | bc -l) x, no archives $(echo "scale=2; ${first[no-archives]} / ${first[baseline]}" | bc -l) x"
  fi
  unset first first_cpu
done
echo; echo "Figures in $results; copy them into bench/RESULTS.md with the date and machine."
