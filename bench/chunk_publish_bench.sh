#!/usr/bin/env bash
# What chunk packs cost at publish time and in the tree, and what they save a
# player: one large file (half text-like, half random, in 4 MiB runs)
# published with and without chunks, then edited in three places (bytes
# changed, inserted, removed) and published again.
# Usage: bash bench/chunk_publish_bench.sh [BYTES]   (default 1 GiB)
# Writes its figures to build/bench-chunks/results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bytes=${1:-$((1 << 30))}
source bench/release_build.sh
build_release halvory-publish
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
work=$PWD/build/bench-chunks
export XDG_DATA_HOME=$work/data  # halvory-publish's state
rm -rf "$work"
mkdir -p "$work/game"
results=$work/results.txt
note() { echo "$*" | tee -a "$results"; }
measure() {
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >/dev/null 2>"$work/failure.txt" ||
    { echo "chunk_publish_bench: $* failed:" >&2; cat "$work/failure.txt" >&2; return 1; }
  read -r wall user system <"$work/time.txt"
  echo "$wall $(echo "$user + $system" | bc -l)"
}

/usr/bin/python3 - "$work/game/big.pak" "$bytes" <<'PY'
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
            out.write(os.urandom(size))
        else:
            text = bytearray()
            while len(text) < size:
                text += b" ".join(rng.choice(words) for _ in range(16)) + b"\n"
            out.write(bytes(text[:size]))
        written += size
PY
note "## one file of $bytes bytes, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/game/big.pak" >/dev/null
"$publish" --make-key "$work/list.pem" >/dev/null
run=("$publish" --game "$work/game" --list-key "$work/list.pem" --game-version 1 --quiet)

figures=$(measure "${run[@]}" --out "$work/plain" --state "$work/plain-state" --chunk-above 0)
read -r plain_s plain_cpu <<<"$figures"
note "without chunks: $plain_s s ($plain_cpu s of processor), tree $(du -sb "$work/plain" | cut -f1) bytes"
figures=$(measure "${run[@]}" --out "$work/tree" --state "$work/state")
read -r chunk_s chunk_cpu <<<"$figures"
pack=$(stat -c %s "$work"/tree/chunks/*.pack) index=$(stat -c %s "$work"/tree/chunks/*.idx)
zip=$(stat -c %s "$work/tree/game1/big.pak.zip")
note "with chunks:    $chunk_s s ($chunk_cpu s of processor); zip $zip bytes, pack $pack bytes, index $index bytes ($(echo "scale=3; 100 * $index / $bytes" | bc -l) % of the file)"
cp "$work"/tree/chunks/*.idx "$work/old.idx"

/usr/bin/python3 - "$work/game/big.pak" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
third = len(data) // 3
data[third:third + 4096] = bytes(4096)                # changed in place
data[2 * third:2 * third] = b"inserted" * 1000        # inserted
del data[len(data) - third // 2:len(data) - third // 2 + 5000]  # removed
open(path, "wb").write(bytes(data))
PY
figures=$(measure "${run[@]}" --out "$work/tree" --state "$work/state")
read -r again_s again_cpu <<<"$figures"
new_index=$(ls -t "$work"/tree/chunks/*.idx | head -1)
zip=$(stat -c %s "$(ls -t "$work"/tree/game1/big.pak*.zip | head -1)")
# What a launcher holding the old version fetches: the chunks the new index
# names that the old one does not, by their packed length, and the index.
fetch=$(awk 'FNR <= 2 { next } NR == FNR { old[$1] = 1; next } !($1 in old) { n++; s += $4 } END { print n + 0, s + 0 }' \
  "$work/old.idx" "$new_index")
read -r chunks packed <<<"$fetch"
note "edited in three places, republished: $again_s s ($again_cpu s of processor)"
note "a launcher with the old version fetches $chunks chunks, $packed bytes, and the index $(stat -c %s "$new_index") bytes; the whole zip is $zip bytes"
echo; echo "Figures in $results; copy them into bench/RESULTS.md with the date and machine."
