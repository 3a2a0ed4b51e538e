#!/usr/bin/env bash
# Publishing speed of halvory-publish against zip over the same files, and
# the cost of a republish with 1 % of the files changed.
# Usage: bash bench/publish_bench.sh [FILES [BYTES]]   (default 20000 files, 2 GiB)
# Writes its figures to build/bench-publish/results.txt. Needs zip (Debian zip).
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-20000} bytes=${2:-$((2 << 30))}
command -v zip >/dev/null || { echo "publish_bench: install zip (apt-get install zip)" >&2; exit 1; }
source bench/release_build.sh
build_release halvory-publish
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
work=$PWD/build/bench-publish
export XDG_DATA_HOME=$work/data  # halvory-publish's state
mkdir -p "$work"
results=$work/results.txt
: >"$results"
note() { echo "$*" | tee -a "$results"; }
# Runs a command that must succeed; prints its wall and processor seconds
# (user and system, all threads). The machine may be shared: processor time
# shows the work whatever else runs.
measure() {
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >/dev/null 2>"$work/failure.txt" ||
    { echo "publish_bench: $* failed:" >&2; cat "$work/failure.txt" >&2; return 1; }
  read -r wall user system <"$work/time.txt"
  echo "$wall $(echo "$user + $system" | bc -l)"
}

/usr/bin/python3 bench/make_publish_game.py "$work/game" "$files" "$bytes"
size=$(du -sb "$work/game" | cut -f1)
note "## $files files, $size bytes, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# Every run reads the files from the page cache.
find "$work/game" -type f -exec cat {} + >/dev/null
[[ -f $work/list.pem ]] || "$publish" --make-key "$work/list.pem" >/dev/null
publish_run=("$publish" --game "$work/game" --out "$work/tree" --list-key "$work/list.pem" --game-version 1 --quiet)

# Each first figure is the better of two runs, zip's and ours taken in turn,
# so that other work on the machine weighs on both alike.
zip_s="" zip_cpu="" first_s="" first_cpu=""
for _ in 1 2; do
  rm -f "$work/game.zip"
  figures=$(measure bash -c "cd '$work/game' && zip -r -q '$work/game.zip' .")
  read -r wall cpu <<<"$figures"
  if [[ -z $zip_s ]] || (( $(echo "$wall < $zip_s" | bc -l) )); then zip_s=$wall zip_cpu=$cpu; fi
  rm -rf "$work/tree"
  figures=$(measure "${publish_run[@]}")
  read -r wall cpu <<<"$figures"
  if [[ -z $first_s ]] || (( $(echo "$wall < $first_s" | bc -l) )); then first_s=$wall first_cpu=$cpu; fi
done
note "zip -r (deflate level 6, one core):       $zip_s s ($zip_cpu s of processor), archive $(stat -c %s "$work/game.zip") bytes"
note "halvory-publish, first publish:           $first_s s ($first_cpu s of processor), tree $(du -sb "$work/tree" | cut -f1) bytes (zip / halvory-publish: $(echo "scale=2; $zip_s / $first_s" | bc -l))"
[[ $(wc -l <"$work/tree/filelist.dat") == "$files" ]] || { echo "publish_bench: the list is not whole" >&2; exit 1; }
mv "$work/tree" "$work/tree-two-jobs"
figures=$(measure "${publish_run[@]}" --jobs 1)
read -r one_s one_cpu <<<"$figures"
rm -rf "$work/tree"
mv "$work/tree-two-jobs" "$work/tree"
note "halvory-publish --jobs 1, first publish:  $one_s s ($one_cpu s of processor)"
figures=$(measure "${publish_run[@]}")
read -r again_s _ <<<"$figures"
note "halvory-publish, nothing changed:         $again_s s"

# 1 % of the files get new contents of the same kind.
/usr/bin/python3 - "$work/game" "$files" <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
paths = sorted(os.path.join(d, f) for d, _, names in os.walk(root) for f in names)
for path in rng.sample(paths, max(1, files // 100)):
    size = os.path.getsize(path)
    data = bytearray(open(path, "rb").read())
    for _ in range(max(1, size // 4096)):
        data[rng.randrange(len(data))] = rng.randrange(256) if data else 0
    open(path, "wb").write(bytes(data) + b"changed")
PY
figures=$(measure "${publish_run[@]}")
read -r changed_s _ <<<"$figures"
note "halvory-publish, 1 % of the files changed: $changed_s s ($(echo "scale=1; 100 * $changed_s / $first_s" | bc -l) % of the first publish)"
echo; echo "Figures in $results; copy them into bench/RESULTS.md with the date and machine."
