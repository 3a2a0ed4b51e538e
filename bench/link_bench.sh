#!/usr/bin/env bash
# A server 25 ms away (50 ms round trip): nginx behind bench/latency_proxy.py,
# over plain HTTP/1.1 and over TLS with HTTP/2 (a CA of the bench's own), each
# without a cap and with all connections together held to 100 Mbit/s by
# bench/rate_limited_proxy.py, like one line. On each: the launcher's headless
# first install in a fresh folder and its second start, curl --parallel (100
# streams over HTTP/2, 50 connections over HTTP/1.1), curl ten at a time and
# aria2c -j10, with wall and processor seconds (user + system, children
# included). Then a game published by halvory-publish, from nginx on
# 127.0.0.1 without delay: the launcher's first install against curl ten at a
# time.
# Usage: bash bench/link_bench.sh [PAYLOAD...]
#   N          N small files of 1-8 KiB, half zipped (make_scale_site.py)
#   mixed      20,000 files, 1.26 GB, two of 300 MiB (make_mixed_site.py)
#   mixed-store  the same files published by halvory-publish, installed
#              from its chunk store; over plain HTTP/1.1 only
#   archive    one 512 MiB archive (make_bench_site.py)
#   publish-N  N small files published by halvory-publish, on loopback
#   Default: 2000 20000 mixed archive publish-100000; a quick run: 2000.
# Environment: LINK_SERVERS ("http tls"), LINK_CAPS_MBIT ("0 100", 0: no cap),
#   LINK_CLIENTS ("launcher curl-parallel curl-ten aria2c"), LINK_DELAY_MS (25),
#   LINK_LAUNCHER (default: the release build of this tree), LINK_RUN_LIMIT_S
#   (1800: a client still running then is stopped and its row says so).
# The games are made once and kept under build/link-bench. Prints a Markdown
# table, also appended to build/link-bench/results.md; the figures are copied
# by hand into bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a payloads <<<"${*:-2000 20000 mixed archive publish-100000}"
read -r -a servers <<<"${LINK_SERVERS:-http tls}"
read -r -a caps <<<"${LINK_CAPS_MBIT:-0 100}"
read -r -a clients <<<"${LINK_CLIENTS:-launcher curl-parallel curl-ten aria2c}"
delay=${LINK_DELAY_MS:-25}
run_limit=${LINK_RUN_LIMIT_S:-1800}
for p in "${payloads[@]}"; do
  [[ $p =~ ^([0-9]+|mixed|mixed-store|archive|publish-[0-9]+)$ ]] || { sed -n '12,25p' "$0" >&2; exit 2; }
done

bash scripts/setup.sh nginx-light aria2 bc curl openssl time
source bench/release_build.sh
if [[ -n ${LINK_LAUNCHER:-} ]]; then
  build_release halvory-publish
  launcher=$(realpath "$LINK_LAUNCHER")
  measured="$launcher"
else
  build_release halvory-launcher halvory-publish
  launcher=$PWD/build/release/halvory-launcher
  # The benchmark's own commits change nothing in the launcher.
  measured="the release build of commit $(git log -1 --format=%h -- . ':!bench')"
  git diff --quiet HEAD -- . ':!bench' || measured+=" with changes not committed"
fi
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
work=$PWD/build/link-bench
results=$work/results.md
mkdir -p "$work"
nginx_port=8490 rate_port=8492 latency_port=8491

source bench/nginx.sh
source bench/tls_ca.sh
make_tls_ca "$work/tls"
proxy_pids=()
stop_link() {
  local pid
  for pid in "${proxy_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  proxy_pids=()
  stop_nginx
}
trap stop_link EXIT

note() { echo "$*" | tee -a "$results"; }
start_proxy() {  # script arguments...
  local out=$work/${1##*/}.out
  : >"$out"
  /usr/bin/python3 "bench/$1" "${@:2}" >"$out" 2>&1 &
  proxy_pids+=($!)
  until grep -q listening "$out"; do
    kill -0 "${proxy_pids[-1]}" 2>/dev/null || { cat "$out" >&2; exit 1; }
    sleep 0.1
  done
}

# The path from the clients to nginx serving root; sets base, tls_options,
# server_label and cap_label.
open_link() {  # server cap-Mbit/s root
  stop_link
  local target=$nginx_port
  tls_options=()
  case $1 in
    http) start_nginx "$3" "$nginx_port" "$work/access.log"; base=http ;;
    tls)
      start_nginx_tls "$3" "$nginx_port" "$work/tls/server.pem" "$work/tls/server.key" "$work/access.log"
      base=https tls_options=(--cacert "$work/tls/ca.pem")
      ;;
    loopback) start_nginx "$3" "$nginx_port" "$work/access.log" ;;
  esac
  server_label=$(case $1 in http) echo "HTTP/1.1" ;; tls) echo "TLS, HTTP/2" ;; loopback) echo "loopback, no delay" ;; esac)
  cap=$2 cap_label="—"
  if [[ $1 == loopback ]]; then
    base=http://127.0.0.1:$nginx_port
    return
  fi
  if ((cap > 0)); then
    start_proxy rate_limited_proxy.py "$rate_port" "$nginx_port" $((cap * 125000))
    target=$rate_port cap_label="$cap Mbit/s"
  fi
  start_proxy latency_proxy.py "$latency_port" "$target" "$delay"
  base=$base://127.0.0.1:$latency_port
}

# The files a client other than the launcher fetches: one address a line in
# urls.txt, and url lines for curl -K in urls.cfg.
write_urls() {  # site
  awk -F'|' -v b="$base" '{ u = $1; gsub(/\\/, "/", u); if (match($3, /\[.*\]/)) u = substr($3, RSTART + 1, RLENGTH - 2); print b "/game1/" u }' \
    "$1/filelist.dat" | tr -d '\r' >"$work/urls.txt"
  sed 's/.*/url = "&"/' "$work/urls.txt" >"$work/urls.cfg"
}
served_bytes() {  # site
  awk -F'|' '{ u = $1; gsub(/\\/, "/", u); if (match($3, /\[.*\]/)) u = substr($3, RSTART + 1, RLENGTH - 2); print "game1/" u }' \
    "$1/filelist.dat" | tr -d '\r' | (cd "$1" && xargs -d '\n' stat -c %s) | awk '{ n += $1 } END { print n }'
}

# Runs a command, at most run_limit seconds; sets wall, cpu (user + system,
# children included) and code.
measure() {  # output-file command...
  local out=$1 user system
  shift
  code=0
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" timeout -k 10 "$run_limit" "$@" >"$out" 2>&1 </dev/null || code=$?
  read -r wall user system < <(tail -n 1 "$work/time.txt")
  cpu=$(printf '%.2f' "$(echo "$user + $system" | bc -l)")
}
# What nginx saw since the log was emptied: requests, connections, protocols,
# bytes sent (of them the chunk packs') and error answers.
served() {
  awk '{ n++; p[$5]++; c[$6] = 1; if ($3 >= 400) bad++; all += $4; if ($2 ~ /^\/chunks\/.*\.pack$/) packs += $4 }
    END { for (k in c) conns++; printf "%d requests over %d connections", n, conns; for (k in p) printf ", %s", k
          printf ", %d bytes", all; if (packs) printf " (%d of chunk packs)", packs
          if (bad) printf ", %d error answers", bad }' "$work/access.log"
}
failure() {  # output-file
  case $code in
    0) ;;
    124 | 137) echo "; stopped after $run_limit s" ;;
    *) echo "; exit $code: $(tail -n 1 "$1" | cut -c1-160)" ;;
  esac
}
# Under a cap: the wall time over the bytes nginx sent in this run ÷ the cap
# (from the chunk store, fewer bytes than the archives the ratio column counts).
own_ratio() {
  ((cap > 0)) || return 0
  local sent
  sent=$(awk '{ n += $4 } END { print n + 0 }' "$work/access.log")
  printf '; × %.2f of the bytes sent ÷ cap' "$(echo "$wall / ($sent * 8 / ($cap * 1000000))" | bc -l)"
}
row() {  # client notes [ratio]
  local ratio="—"
  if [[ ${3:-} == ratio ]] && ((cap > 0)); then
    ratio=$(printf '%.2f' "$(echo "$wall / ($bytes * 8 / ($cap * 1000000))" | bc -l)")
  fi
  note "| $payload_label | $server_label | $cap_label | $1 | $wall | $cpu | $ratio | $2 |"
}

launcher_runs() {  # second-start (yes/no)
  local game=$work/game options=(--update --answer ok --download-base-url "$base" --list-public-key="$list_key")
  [[ ${#tls_options[@]} -eq 0 ]] || options+=(--ca-file "$work/tls/ca.pem")
  rm -rf "$game" "$work/config"
  mkdir -p "$game"
  cp "$launcher" "$game/"
  : >"$work/access.log"
  measure "$work/launcher.out" env XDG_CONFIG_HOME="$work/config" "$game/halvory-launcher" "${options[@]}"
  row "launcher, first install" "$(sed -n 's/^Phases: //p' "$work/launcher.out" | tail -n 1); $(served)$(own_ratio)$(failure "$work/launcher.out")" ratio
  [[ $1 == yes && $code == 0 ]] || return 0
  : >"$work/access.log"
  measure "$work/launcher.out" env XDG_CONFIG_HOME="$work/config" "$game/halvory-launcher" "${options[@]}"
  row "launcher, second start" "$(sed -n 's/^Phases: //p' "$work/launcher.out" | tail -n 1); $(served)$(failure "$work/launcher.out")"
}
# A client of the others into a fresh folder; the row says when files are missing.
fetch() {  # label command...
  local label=$1 got wanted
  shift
  rm -rf "$work/fetched"
  mkdir -p "$work/fetched"
  : >"$work/access.log"
  measure "$work/client.out" "$@"
  got=$(find "$work/fetched" -type f ! -name '*.aria2' | wc -l) wanted=$(wc -l <"$work/urls.txt")
  local missing=""
  ((got == wanted)) || missing="; $got of $wanted files"
  row "$label" "$(served)$missing$(failure "$work/client.out")" ratio
}
# Ten processes at a time, each fetching a batch over one connection; at
# least ten batches, so that ten run together.
curl_ten() {
  local batch=$((($(wc -l <"$work/urls.txt") + 9) / 10))
  ((batch <= 100)) || batch=100
  fetch "curl ten at a time (xargs -P10 -n$batch)" xargs -a "$work/urls.txt" -P10 -n"$batch" \
    curl -s -f "${tls_options[@]}" --output-dir "$work/fetched" --remote-name-all
}

run_clients() {  # site
  write_urls "$1"
  local client
  for client in "${clients[@]}"; do
    case $client in
      launcher) launcher_runs yes ;;
      curl-parallel)
        if ((${#tls_options[@]})); then
          fetch "curl --parallel --parallel-max 100 --http2" curl -s -f --parallel --parallel-max 100 --http2 \
            "${tls_options[@]}" --output-dir "$work/fetched" --remote-name-all -K "$work/urls.cfg"
        else
          fetch "curl --parallel --parallel-max 50" curl -s -f --parallel --parallel-max 50 \
            --output-dir "$work/fetched" --remote-name-all -K "$work/urls.cfg"
        fi
        ;;
      curl-ten) curl_ten ;;
      aria2c)
        local ca=()
        ((${#tls_options[@]} == 0)) || ca=(--ca-certificate="$work/tls/ca.pem")
        fetch "aria2c -j10" aria2c -j10 -q "${ca[@]}" -d "$work/fetched" -i "$work/urls.txt"
        ;;
      *) echo "link_bench: no client '$client'" >&2; exit 2 ;;
    esac
  done
}

grouped() { echo "$1" | sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta'; }
# Makes the payload's site (once); sets site, list_key and payload_label.
prepare() {  # payload
  list_key=""
  case $1 in
    mixed)
      /usr/bin/python3 bench/make_mixed_site.py "$work/mixed"
      site=$work/mixed/site payload_label="mixed: 20,000 files, 1.26 GB"
      ;;
    mixed-store)
      local root=$work/mixed
      /usr/bin/python3 bench/make_mixed_site.py "$root"
      /usr/bin/python3 bench/site_to_game.py "$root/site" "$root/game"
      list_key=$("$publish" --make-key "$root/list.pem" | sed -n 's/^public key: //p')
      if [[ ! -f $root/store/filelist.dat ]]; then
        XDG_DATA_HOME=$root/state "$publish" --game "$root/game" --out "$root/store" --list-key "$root/list.pem" \
          --game-version 1 --quiet >/dev/null
      fi
      site=$root/store payload_label="mixed from the chunk store"
      ;;
    archive)
      mkdir -p "$work/one"
      [[ -f $work/one/site/filelist.dat ]] || /usr/bin/python3 bench/make_bench_site.py "$work/one" one
      site=$work/one/site payload_label="one 512 MiB archive"
      ;;
    publish-*)
      local n=${1#publish-} root=$work/publish-${1#publish-}
      mkdir -p "$root"
      # An existing key is kept; its public key is printed either way.
      list_key=$("$publish" --make-key "$root/list.pem" | sed -n 's/^public key: //p')
      if [[ ! -f $root/tree/filelist.dat ]]; then
        /usr/bin/python3 bench/make_publish_game.py "$root/game" "$n" $((n * 4608))
        XDG_DATA_HOME=$root/state "$publish" --game "$root/game" --out "$root/tree" --list-key "$root/list.pem" \
          --game-version 1 --quiet >/dev/null
      fi
      site=$root/tree payload_label="$(grouped "$n") files by halvory-publish"
      ;;
    *)
      /usr/bin/python3 bench/make_scale_site.py "$work/many-$1" "$1"
      site=$work/many-$1/site payload_label="$(grouped "$1") files of 1–8 KiB"
      ;;
  esac
  bytes=$(served_bytes "$site")
  # Every run reads the served files from the page cache.
  find "$site/game1" "$site/chunks" -type f -exec cat {} + >/dev/null 2>&1 || true
}

loads=()
note ""
note "## $(date -u '+%F %H:%M') UTC: ${payloads[*]} — $measured; $(nproc) cores, ${delay} ms each way"
note ""
note "| payload | server | cap | client | wall s | CPU s | ratio to bytes ÷ cap | notes |"
note "|---|---|---|---|---|---|---|---|"
for payload in "${payloads[@]}"; do
  prepare "$payload"
  loads+=("$payload_label: $bytes bytes served; load average before it $(cut -d' ' -f1-3 /proc/loadavg)")
  if [[ $payload == publish-* ]]; then
    open_link loopback 0 "$site"
    write_urls "$site"
    launcher_runs no
    curl_ten
    continue
  fi
  payload_servers=("${servers[@]}")
  # The store's ranges are few and large: what it is measured for is plain
  # HTTP/1.1 against HTTP/2 with the archives.
  [[ $payload != mixed-store ]] || payload_servers=(http)
  for server in "${payload_servers[@]}"; do
    for cap in "${caps[@]}"; do
      open_link "$server" "$cap" "$site"
      run_clients "$site"
    done
  done
done
stop_link
note ""
for line in "${loads[@]}" "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"; do note "- $line"; done
echo "Figures appended to $results."
