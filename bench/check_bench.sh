#!/usr/bin/env bash
# Full check (every file read and its MD5 compared) against md5sum over the
# same files, with the files in the page cache, on 127.0.0.1.
# Usage: bash bench/check_bench.sh [RUNS] [LAUNCHER]
# RUNS: default 5; the best and the median are kept (on a machine shared
# with other work the best shows what free cores give). LAUNCHER: another build to measure,
# such as an earlier one (default: a Release build of this tree).
set -euo pipefail
runs=${1:-5}
launcher=${2:+$(realpath "$2")}
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source bench/release_build.sh
build_release halvory-launcher operator-server
[[ -n $launcher ]] || launcher=$PWD/build/release/halvory-launcher

work=$PWD/build/bench/check
server_bin=$PWD/build/release/tools/operator_server/operator-server
mkdir -p "$work"

# A game folder of plain files with their list: "one" 512 MiB file, "many"
# 10,000 files of 50 KiB, "mixed" one 256 MiB file and 5,000 of 50 KiB.
make_payload() {  # $1 folder, $2 kind
  /usr/bin/python3 - "$1" "$2" <<'PY'
import hashlib, os, sys
folder, kind = sys.argv[1], sys.argv[2]
files = {"one": [("data/big.bin", 512 << 20)],
         "many": [(f"data/{i // 1000:02d}/f{i:05d}.bin", 50 << 10) for i in range(10000)],
         "mixed": [("data/big.bin", 256 << 20)] + [(f"data/{i // 1000:02d}/f{i:05d}.bin", 50 << 10) for i in range(5000)]}[kind]
lines = []
for name, size in files:
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    digest = hashlib.md5()
    with open(path, "wb") as out:
        remaining = size
        while remaining:
            chunk = os.urandom(min(remaining, 8 << 20))
            out.write(chunk)
            digest.update(chunk)
            remaining -= len(chunk)
    lines.append(f"{name.replace('/', chr(92))}|{digest.hexdigest()}|{size}\n")
with open(os.path.join(folder, "..", "filelist.dat"), "w") as out:
    out.writelines(lines)
PY
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
best() { sort -n | head -n1; }

for kind in one many mixed; do
  root=$work/$kind
  rm -rf "$root"; mkdir -p "$root/game"
  make_payload "$root/game" "$kind"
  cp "$launcher" "$root/game/halvory-launcher"
  "$server_bin" --port 0 --file "/filelist.dat=$root/filelist.dat" --game-version bench --launcher-version 1.4.7 \
    --maintenance off >"$root/server.log" 2>&1 </dev/null &
  server=$!
  for _ in $(seq 300); do grep -q '^listening on' "$root/server.log" && break; sleep 0.1; done
  base=$(sed -n 's/^listening on //p' "$root/server.log")

  launcher_times=() md5_times=()
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    (cd "$root/game" && find data -type f -print0 | xargs -0 md5sum >/dev/null)
    t1=$(date +%s.%N)
    md5_times+=("$(echo "$t1 - $t0" | bc -l)")
    XDG_CONFIG_HOME=$root/config "$root/game/halvory-launcher" --update --full-check --answer ok \
      --download-base-url "$base" --list-public-key= >"$root/launcher.out" 2>&1 || { cat "$root/launcher.out"; exit 1; }
    launcher_times+=("$(sed -nE 's/^Phases: check ([0-9.]+) s.*/\1/p' "$root/launcher.out")")
  done
  kill "$server"; wait "$server" 2>/dev/null || true
  ours=$(printf '%s\n' "${launcher_times[@]}" | median) ours_best=$(printf '%s\n' "${launcher_times[@]}" | best)
  md5=$(printf '%s\n' "${md5_times[@]}" | median) md5_best=$(printf '%s\n' "${md5_times[@]}" | best)
  bytes=$(du -sb "$root/game/data" | cut -f1)
  printf '%-6s %4d MiB  best: launcher %.3f s, md5sum %.3f s, ratio %.2f  median: launcher %.3f s, md5sum %.3f s, ratio %.2f\n' \
    "$kind" $((bytes / 1048576)) "$ours_best" "$md5_best" "$(echo "$md5_best / $ours_best" | bc -l)" \
    "$ours" "$md5" "$(echo "$md5 / $ours" | bc -l)"
done
echo "$(nproc) cores; copy the figures into bench/RESULTS.md with the date and machine."
