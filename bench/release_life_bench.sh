#!/usr/bin/env bash
# What a player's launcher pays for each release of a game published with
# halvory-publish and served by nginx on 127.0.0.1: a first install, then
# files holding 1 % of the bytes changed under the same game version, a
# republish under the same version with nothing changed, and a new game
# version with another 1 % changed. For each: the bytes fetched (nginx's log)
# against the bytes of the changed files, the launcher's phases (`Phases:`
# line of --update), and how often it opened for reading a game file that
# did not change (strace, openat only: a full check opens each once).
# Usage: bash bench/release_life_bench.sh [FILES [BYTES]]   (default 100 files, 300 MiB)
# Writes its figures to build/bench-release-life/results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100} bytes=${2:-$((300 << 20))}
bash scripts/setup.sh nginx-light strace bc time
source bench/release_build.sh
build_release halvory-launcher halvory-publish
launcher=$PWD/build/release/halvory-launcher
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
work=$PWD/build/bench-release-life
export XDG_DATA_HOME=$work/data  # halvory-publish's state
rm -rf "$work/player" "$work/config" "$work/tree" "$work/game"
mkdir -p "$work/player"
cp "$launcher" "$work/player/"
results=$work/results.txt
: >"$results"
note() { echo "$*" | tee -a "$results"; }

source bench/nginx.sh
trap stop_nginx EXIT
port=8486
base=http://127.0.0.1:$port

/usr/bin/python3 bench/make_publish_game.py "$work/game" "$files" "$bytes"
total=$(find "$work/game" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
list_key=$("$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p')
start_nginx "$work/tree" "$port" "$work/access.log"

# Files holding 1 % of the game's bytes get new content of the same kind and
# size.
change_one_percent() {  # seed
  /usr/bin/python3 - "$work/game" "$1" "$total" <<'PY'
import os, random, sys
root, seed, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
paths = sorted(os.path.join(d, f) for d, _, names in os.walk(root) for f in names)
rng.shuffle(paths)
changed = 0
for path in paths:
    if changed >= total // 100:
        break
    data = bytearray(open(path, "rb").read())
    for _ in range(max(1, len(data) // 4096)):
        data[rng.randrange(len(data))] = rng.randrange(256)
    open(path, "wb").write(bytes(data))
    changed += len(data)
PY
}

publish_seconds() {  # publisher options...
  local t0 t1
  t0=$(date +%s.%N)
  "$publish" --game "$work/game" --out "$work/tree" --list-key "$work/list.pem" --quiet "$@" >"$work/publish.out" ||
    { cat "$work/publish.out" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

# One start of the player's launcher; prints "fetched check download unpack
# unchanged-files-read".
player_run() {  # changed-file list
  local from
  from=$( (wc -l <"$work/access.log") 2>/dev/null || echo 0)
  # Every file read sits in the page cache, so the check measures the work.
  find "$work/player" -name '*.bin' -exec cat {} + >/dev/null
  XDG_CONFIG_HOME=$work/config strace -f --seccomp-bpf -qq -e trace=openat -e status=successful \
    -o "$work/trace.txt" "$work/player/halvory-launcher" --update --answer ok --download-base-url "$base" \
    --list-public-key "$list_key" >"$work/launcher.out" 2>&1 || { tail -5 "$work/launcher.out" >&2; exit 1; }
  local fetched phases read
  fetched=$(sed -n "$((from + 1)),\$p" "$work/access.log" |
    awk '$1 == "GET" && $2 ~ /^\/game1\// { n += $4 } END { print n + 0 }')
  phases=$(sed -nE 's/^Phases: check ([0-9.]+) s, download ([0-9.]+) s, unpack ([0-9.]+) s/\1 \2 \3/p' \
    "$work/launcher.out")
  # Openings for reading alone of the game files that did not change.
  read=$(grep -oE "openat\([^,]+, \"$work/player/data/[^\"]+\.bin\", O_RDONLY[^)]*\)" "$work/trace.txt" |
    sed -E 's/.*"(.*)".*/\1/' | sed "s|^$work/player/||" | grep -cvxF -f "$1" || true)
  echo "$fetched $phases $read"
}

# The game's files whose content differs from the player's copy.
differing_files() {
  (cd "$work/game" && find . -type f -printf '%P\n' | sort | while read -r f; do
    cmp -s "$f" "$work/player/$f" || echo "$f"
  done) >"$work/changed.txt"
}

note "## $files files, $total bytes, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %12s %12s %6s %8s %9s %8s %10s %9s\n' release "changed B" "fetched B" ratio "check s" \
  "download s" "unpack s" "unchanged read" "publish s" | tee -a "$results"
release() {  # label publish-seconds
  differing_files
  local changed fetched check download unpack read ratio=-
  changed=$(cd "$work/game" && xargs -r -d '\n' stat -c %s <"$work/changed.txt" | awk '{ n += $1 } END { print n + 0 }')
  read -r fetched check download unpack read < <(player_run "$work/changed.txt")
  ((changed == 0)) || ratio=$(echo "scale=3; $fetched / $changed" | bc -l)
  printf '%-44s %12s %12s %6s %8s %9s %8s %10s %9.2f\n' "$1" "$changed" "$fetched" "$ratio" "$check" "$download" \
    "$unpack" "$read" "$2" | tee -a "$results"
}

seconds=$(publish_seconds --game-version 1)
release "first install, version 1" "$seconds"
change_one_percent 1
seconds=$(publish_seconds)
release "1 % changed, same version" "$seconds"
seconds=$(publish_seconds)
release "republish, same version, nothing changed" "$seconds"
change_one_percent 2
seconds=$(publish_seconds --game-version 2)
release "1 % changed, new version" "$seconds"
md5=$( { /usr/bin/time -f '%e' bash -c "cd '$work/player' && find data -type f -print0 | xargs -0 md5sum >/dev/null"; } 2>&1)
note "md5sum over the installed game: $md5 s (the full check's reference)"
echo; echo "Figures in $results; copy them into bench/RESULTS.md with the date and machine."
