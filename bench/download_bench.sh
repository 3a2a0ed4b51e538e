#!/usr/bin/env bash
# Download, check and unpack speed of the launcher against aria2c, curl,
# md5sum and unzip, on 127.0.0.1. Usage: bash bench/download_bench.sh
# Writes its figures to bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh nginx-light aria2 time unzip bc
source bench/release_build.sh
build_release halvory-launcher operator-server

work=$PWD/build/bench
launcher=$PWD/build/release/halvory-launcher
server_bin=$PWD/build/release/tools/operator_server/operator-server
mkdir -p "$work"
results=$work/results.txt
: >"$results"
note() { echo "$*" | tee -a "$results"; }

source bench/nginx.sh

# Runs the launcher's headless update into a fresh folder; prints seconds of
# the download phase and the peak memory.
launcher_run() {  # $1 base url, $2 folder, $3 spacing ms, extra options...
  local base=$1 folder=$2 spacing=$3; shift 3
  rm -rf "$folder"; mkdir -p "$folder"; cp "$launcher" "$folder/"
  XDG_CONFIG_HOME=$work/config /usr/bin/time -f '%M' -o "$work/mem.txt" "$folder/halvory-launcher" --update \
    --answer ok --download-base-url "$base" --list-public-key= --part-start-spacing-ms "$spacing" "$@" \
    >"$work/launcher.out" 2>&1 || { cat "$work/launcher.out"; exit 1; }
  local phases; phases=$(grep '^Phases:' "$work/launcher.out")
  echo "$(sed -E 's/.*download ([0-9.]+) s.*/\1/' <<<"$phases") $(sed -E 's/.*unpack ([0-9.]+) s.*/\1/' <<<"$phases") $(sed -E 's/.*check ([0-9.]+) s,.*/\1/' <<<"$phases") $(cat "$work/mem.txt")"
}

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
mbps() { echo "scale=1; $1 / 1048576 / $2" | bc -l; }

for kind in one many; do
  root=$work/$kind
  /usr/bin/python3 bench/make_bench_site.py "$root" "$kind"
  bytes=$(du -sb "$root/site/game1" | cut -f1)
  label=$([[ $kind == one ]] && echo "512 MiB in one archive" || echo "200 archives of 1 MiB")
  note ""
  note "## $label ($bytes bytes)"
  start_nginx "$root/site" 8480
  base=http://127.0.0.1:8480

  read -r dl unpack check mem < <(launcher_run "$base" "$root/game" 20)
  note "launcher, unthrottled, spacing 20 ms: $(mbps "$bytes" "$dl") MiB/s (download $dl s), peak memory $((mem / 1024)) MiB"
  read -r dl0 unpack0 check0 mem0 < <(launcher_run "$base" "$root/game" 0)
  note "launcher, unthrottled, spacing 0 ms:  $(mbps "$bytes" "$dl0") MiB/s (download $dl0 s), peak memory $((mem0 / 1024)) MiB"

  rm -rf "$root/aria"; mkdir -p "$root/aria"
  sed -E 's/.*\[(.*)\]$/'"${base//\//\\/}"'\/game1\/\1/' "$root/site/filelist.dat" >"$root/urls.txt"
  aria=$(seconds aria2c -x10 -s10 -k2M -j10 -q -d "$root/aria" -i "$root/urls.txt")
  note "aria2c -x10 -s10 -k2M:               $(mbps "$bytes" "$aria") MiB/s ($aria s)"
  rm -rf "$root/curl"; mkdir -p "$root/curl"
  curlt=$(seconds bash -c "cd '$root/curl' && xargs -n1 curl -s -O < '$root/urls.txt'")
  note "curl, one connection:                $(mbps "$bytes" "$curlt") MiB/s ($curlt s)"

  # Full check: every file present, digested.
  read -r _ _ fullcheck _ < <(launcher_run "$base" "$root/game-check" 20 --full-check)
  cp -r "$root/source/data" "$root/game-check/" 2>/dev/null || true
  XDG_CONFIG_HOME=$work/config "$root/game-check/halvory-launcher" --update --full-check --answer ok \
    --download-base-url "$base" --list-public-key= >"$work/launcher.out" 2>&1
  fullcheck=$(sed -nE 's/^Phases: check ([0-9.]+) s.*/\1/p' "$work/launcher.out")
  md5=$(seconds bash -c "find '$root/source/data' -type f -print0 | xargs -0 md5sum")
  note "full check: launcher $fullcheck s, md5sum $md5 s, ratio $(echo "scale=2; $md5 / $fullcheck" | bc -l)"
  unz=$(seconds bash -c "cd '$root/aria' && find . -name '*.zip' -exec unzip -o -qq {} \;")
  note "unpacking (digest while copying): launcher $unpack s, unzip $unz s, ratio $(echo "scale=2; $unz / $unpack" | bc -l)"
  stop_nginx

  # Capped link: every connection held to 8 MiB/s by the operator server.
  files_args=()
  while read -r archive; do files_args+=(--file "/game1/$archive=$root/site/game1/$archive"); done \
    < <(sed -E 's/.*\[(.*)\]$/\1/' "$root/site/filelist.dat")
  "$server_bin" --port 8481 --file "/filelist.dat=$root/site/filelist.dat" --game-version bench \
    --launcher-version 1.4.7 --maintenance off "${files_args[@]}" --fault '/game1/*=rate:8388608' \
    >"$work/server.log" 2>&1 </dev/null &
  server=$!
  for _ in $(seq 300); do grep -q '^listening on' "$work/server.log" && break; sleep 0.2; done
  capped=http://127.0.0.1:8481
  read -r cdl _ _ cmem < <(launcher_run "$capped" "$root/game" 20)
  note "capped 8 MiB/s per connection: launcher, spacing 20 ms $(mbps "$bytes" "$cdl") MiB/s ($cdl s), peak memory $((cmem / 1024)) MiB"
  read -r cdl0 _ _ _ < <(launcher_run "$capped" "$root/game" 0)
  note "capped 8 MiB/s per connection: launcher, spacing 0 ms $(mbps "$bytes" "$cdl0") MiB/s ($cdl0 s)"
  rm -rf "$root/aria"; mkdir -p "$root/aria"
  sed -E 's/.*\[(.*)\]$/'"${capped//\//\\/}"'\/game1\/\1/' "$root/site/filelist.dat" >"$root/urls-capped.txt"
  caria=$(seconds aria2c -x10 -s10 -k2M -j10 -q -d "$root/aria" -i "$root/urls-capped.txt")
  note "capped 8 MiB/s per connection: aria2c $(mbps "$bytes" "$caria") MiB/s ($caria s)"
  kill "$server"; wait "$server" 2>/dev/null || true
done
echo; echo "Figures in $results; copy them into bench/RESULTS.md with the date and machine."
