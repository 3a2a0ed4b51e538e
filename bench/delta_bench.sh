#!/usr/bin/env bash
# What a release of one large file costs a player who holds the version
# before: one file (default 1 GiB of random bytes, as game data that is
# compressed already) served by nginx from the tree halvory-publish writes,
# and three releases of it: (a) 1 % of its bytes changed in 20 scattered
# places, (b) 1 KiB inserted near the start, (c) one 50 MiB region replaced.
# For each: the bytes fetched over the bytes changed, and the wall and
# processor time of the launcher's headless update with delta updates on
# and off (the whole archive), beside zsync on the same two versions.
# Usage: bash bench/delta_bench.sh [BYTES]
# Prints its figures; they are copied by hand into bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bytes=${1:-$((1 << 30))}
bash scripts/setup.sh nginx-light zsync bc
source bench/release_build.sh
build_release halvory-launcher halvory-publish
launcher=$PWD/build/release/halvory-launcher
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
work=$PWD/build/delta-bench
export XDG_DATA_HOME=$work/data  # halvory-publish's state
rm -rf "$work"
mkdir -p "$work/game" "$work/tree/zsync"
source bench/nginx.sh
trap stop_nginx EXIT
port=8495
base=http://127.0.0.1:$port
access=$work/access.log

# The versions: v0, and each release made from it.
/usr/bin/python3 - "$work" "$bytes" <<'PY'
import os, random, sys
work, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261216)
v0 = bytearray(os.urandom(total))
open(f"{work}/v0.bin", "wb").write(v0)
a = bytearray(v0)
run = total // 100 // 20
for place in range(20):
    start = place * (total // 20) + rng.randrange(total // 20 - run)
    a[start:start + run] = os.urandom(run)
open(f"{work}/a.bin", "wb").write(a)
b = v0[:100000] + os.urandom(1024) + v0[100000:]
open(f"{work}/b.bin", "wb").write(b)
c = bytearray(v0)
region = min(50 << 20, total // 4)
c[total // 3:total // 3 + region] = os.urandom(region)
open(f"{work}/c.bin", "wb").write(c)
open(f"{work}/changed", "w").write(f"a {run * 20}\nb 1024\nc {region}\n")
PY

key=$("$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p')
release() {  # version
  cp "$work/$1.bin" "$work/game/big.pak"
  "$publish" --game "$work/game" --out "$work/tree" --list-key "$work/list.pem" --game-version 1 --quiet \
    >"$work/publish.out" 2>&1 || { cat "$work/publish.out"; exit 1; }
}
release v0
start_nginx "$work/tree" "$port" "$access"

# The player's folder holding v0, restored before each run.
mkdir -p "$work/held"
cp "$launcher" "$work/held/"
XDG_CONFIG_HOME=$work/config "$work/held/halvory-launcher" --update --answer ok --download-base-url "$base" \
  --list-public-key "$key" >"$work/launcher.out" 2>&1 || { tail -n 5 "$work/launcher.out"; exit 1; }
cmp -s "$work/held/big.pak" "$work/v0.bin" || { echo "the first install does not hold v0"; exit 1; }

fetched() { awk '{ n += $4 } END { print n + 0 }' "$access"; }
# The chunk run's bytes by kind: packs, the store's indexes, the rest (list,
# manifests, version files), and the ranges asked.
fetched_kinds() {
  awk '{ if ($2 ~ /^\/chunks\/.*\.pack$/) { packs += $4; ranges++ } else if ($2 ~ /^\/chunks\//) indexes += $4; else rest += $4 }
    END { printf "packs %d in %d requests, indexes %d, the rest %d", packs, ranges, indexes, rest }' "$access"
}
timed() {  # command...: prints "wall cpu"
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >"$work/run.out" 2>&1 ||
    { tail -n 5 "$work/run.out"; exit 1; }
  read -r wall user system <"$work/time.txt"
  echo "$wall $(echo "$user + $system" | bc -l)"
}
launcher_update() {  # options...
  rm -rf "$work/player"
  cp -a "$work/held" "$work/player"
  sync
  : >"$access"
  timed env XDG_CONFIG_HOME="$work/config" "$work/player/halvory-launcher" --update --answer ok \
    --download-base-url "$base" --list-public-key "$key" "$@"
}
percent() { echo "scale=3; 100 * $1 / $bytes" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

echo "## one file of $bytes bytes, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| release | changed | chunks: fetched (× changed, %% of file) | wall / cpu | whole archive: fetched | wall / cpu | zsync: fetched (× changed) | wall / cpu |\n'
printf '|---|---|---|---|---|---|---|---|\n'
while read -r version changed; do
  release "$version"
  read -r delta_s delta_cpu <<<"$(launcher_update)"
  cmp -s "$work/player/big.pak" "$work/$version.bin" || { echo "the delta did not make $version"; exit 1; }
  delta_bytes=$(fetched)
  echo "($version) fetched: $(fetched_kinds)" >"$work/$version.kinds"
  cp "$access" "$work/$version.access"  # what was asked, for a closer look
  grep -h "bytes are taken from this computer" "$work/player/LauncherLog.txt" | sed 's/^[^F]*//' >"$work/$version.reuse"
  read -r whole_s whole_cpu <<<"$(launcher_update --delta-updates off)"
  cmp -s "$work/player/big.pak" "$work/$version.bin" || { echo "the whole archive did not make $version"; exit 1; }
  whole_bytes=$(fetched)
  cp "$work/$version.bin" "$work/tree/zsync/$version.bin"
  (cd "$work/tree/zsync" && zsyncmake -u "$base/zsync/$version.bin" -o "$version.zsync" "$version.bin" >/dev/null)
  rm -f "$work/zsync-out"
  : >"$access"
  read -r zsync_s zsync_cpu <<<"$(timed zsync -q -i "$work/held/big.pak" -o "$work/zsync-out" "$base/zsync/$version.zsync")"
  cmp -s "$work/zsync-out" "$work/$version.bin" || { echo "zsync did not make $version"; exit 1; }
  zsync_bytes=$(fetched)
  rm -f "$work/tree/zsync/$version.bin" "$work/zsync-out"
  printf '| (%s) | %s | %s (%s×, %s %%) | %s s / %s s | %s | %s s / %s s | %s (%s×) | %s s / %s s |\n' \
    "$version" "$changed" "$delta_bytes" "$(ratio "$delta_bytes" "$changed")" "$(percent "$delta_bytes")" \
    "$delta_s" "$delta_cpu" "$whole_bytes" "$whole_s" "$whole_cpu" \
    "$zsync_bytes" "$(ratio "$zsync_bytes" "$changed")" "$zsync_s" "$zsync_cpu"
done <"$work/changed"
for version in a b c; do echo "($version) $(cat "$work/$version.reuse")"; cat "$work/$version.kinds"; done
