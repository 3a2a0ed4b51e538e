#!/usr/bin/env bash
# A game published with halvory-publish and served by nginx, as an operator
# runs it: the headless update installs it byte for byte from the chunk
# store, in ranges of its packs; a start with nothing new is answered 304
# for the list and its statement; after a republish with a few files
# changed, the next update fetches only their chunks, and a launcher without
# the store only their archives (nginx's access log shows it); and a mirror
# that is stopped halfway through an update does not keep it from finishing
# byte for byte.
# Usage: publish_nginx_test.sh LAUNCHER HALVORY_PUBLISH SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=${1:?launcher} publish=${2:?halvory-publish} source_dir=${3:?source tree}
source "$here/nginx.sh"
begin_nginx_test
nginx_pid=""
mirror_pid=""

bash "$source_dir/scripts/make-demo-game.sh" "$work/source" 100 >/dev/null
list_key=$("$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p')
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --unpacked Kelvo.exe \
  --game-version 1.0 --quiet >"$work/publish.out" || fail "the first publish failed: $(cat "$work/publish.out")"

temp_paths=$(nginx_temp_paths)
start_nginx() {  # port [name [server directives]]
  local name=${2:-nginx} log=access.log
  [[ $name == nginx ]] || log=$name-access.log
  cat >"$work/$name.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/$name.pid;
error_log $work/$name-error.log;
events { worker_connections 64; }
http {
$temp_paths
  types { application/zip zip; text/plain dat sig; }
  default_type application/octet-stream;
  log_format fetches '\$request_method \$uri \$status';
  log_format connections '\$connection \$uri';
  log_format sizes '\$uri \$status \$body_bytes_sent';
  access_log $work/$log fetches;
  access_log $work/$name-connections.log connections;
  access_log $work/$name-sizes.log sizes;
  sendfile on;
  keepalive_timeout 65;
  server {
    listen 127.0.0.1:$1;
    root $work/tree;
    location ~ /\. { return 404; }
    ${3:-}
  }
}
CONF
  local up=0
  run_nginx "$name" "$1" || up=1
  if [[ $name == nginx ]]; then nginx_pid=$started_pid; else mirror_pid=$started_pid; fi
  return $up
}
port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  if start_nginx "$candidate"; then port=$candidate; break; fi
done
[[ -n $port ]] || fail "nginx did not start"
base="http://127.0.0.1:$port"

update() {  # more options
  XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" --update --download-base-url "$base" \
    --list-public-key "$list_key" "$@" >"$work/update.out" 2>&1 </dev/null || fail "the update failed: $(tail -n 5 "$work/update.out")"
}
installed_exactly() {
  local f
  for f in $(cd "$work/source" && find . -type f); do
    cmp -s "$work/source/$f" "$work/game/$f" || fail "$f is not installed as published"
  done
}

mkdir -p "$work/game"
cp "$launcher" "$work/game/halvory-launcher"
# All ten transfers at once, so that idle connections pile up in the shared cache.
update --part-start-spacing-ms 0
installed_exactly
grep -q '^GET /chunks/.*\.pack 206$' "$work/access.log" || fail "nginx answered no byte range of a pack"
! grep -q '^GET /game1/' "$work/access.log" || fail "the first update fetched game files beside the store"
# Transfers keep their connections open: at most ten for the parts, ten for
# the archive sizes asked at once, and one for each small fetch (version
# files, list, statement).
small=$(awk '$2 !~ /^\/game1\// { n++ } END { print n + 0 }' "$work/nginx-connections.log")
connections=$(awk '{ print $1 }' "$work/nginx-connections.log" | sort -u | wc -l)
requests=$(wc -l <"$work/nginx-connections.log")
((connections <= 20 + small)) || fail "$requests requests took $connections connections"
echo "nginx: $requests requests over $connections connections ($small small fetches)"
echo "nginx: the first update installed the game"

# A start with nothing new asks only whether the list and its statement changed.
: >"$work/access.log"
update
# Asked once each, and answered without a body.
[[ $(grep -E '^GET /filelist\.dat(\.sig)? ' "$work/access.log" | sort | tr '\n' ' ') == \
  'GET /filelist.dat 304 GET /filelist.dat.sig 304 ' ]] ||
  fail "the list and its statement were not asked once each and answered 304: $(cat "$work/access.log")"
cmp -s "$work/tree/filelist.dat" "$work/game/ServerFileList.dat" || fail "the list taken is not kept in the game folder"
echo "nginx: a start with nothing new was answered 304 for the list and its statement"

# A few files change, one is added, one is only touched.
head -c 70000 /dev/urandom >"$work/source/data/file0002.bin"
printf 'patched\n' >>"$work/source/data/maps/file0003.bin"
printf 'new\n' >"$work/source/data/new.bin"
touch -d '2030-01-01' "$work/source/data/sound/file0004.bin"
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --unpacked Kelvo.exe \
  --game-version 1.1 --quiet >"$work/publish.out" || fail "the republish failed: $(cat "$work/publish.out")"
grep -q ': 3 written, ' "$work/publish.out" || fail "the republish wrote other than three files: $(cat "$work/publish.out")"
grep -q '^New game version 1.1: launchers check every file at their next start.$' "$work/publish.out" ||
  fail "the republish did not say what launchers do: $(cat "$work/publish.out")"
grep -q '^2 old files kept until .* for launchers still downloading.$' "$work/publish.out" ||
  fail "the republish did not say how long old files stay: $(cat "$work/publish.out")"

expected=$(for name in 'data\file0002.bin' 'data\maps\file0003.bin' 'data\new.bin'; do
  grep -F "$name|" "$work/tree/filelist.dat" | sed 's/.*\[\(.*\)\].*/\/game1\/\1/'
done | sort)
changed_bytes=$(for uri in $expected; do stat -c %s "$work/tree$uri"; done | awk '{ n += $1 } END { print n }')
rm -rf "$work/old-game"
cp -a "$work/game" "$work/old-game"
: >"$work/access.log"
: >"$work/nginx-sizes.log"
update
installed_exactly
! grep -q '^GET /game1/' "$work/access.log" || fail "the update after the republish fetched game files beside the store"
pack_bytes=$(awk '$1 ~ /^\/chunks\/.*\.pack$/ && $2 == 206 { n += $3 } END { print n + 0 }' "$work/nginx-sizes.log")
((pack_bytes > 0 && pack_bytes <= changed_bytes + (64 << 10))) ||
  fail "the update after the republish fetched $pack_bytes bytes of packs for $changed_bytes changed"
grep -qx 'GET /filelist.dat 200' "$work/access.log" || fail "the republished list was not fetched whole"
echo "nginx: the update after the republish fetched only the changed chunks ($pack_bytes bytes)"
# A launcher that knows nothing of the store fetches the archives, as before.
rm -rf "$work/game"
mv "$work/old-game" "$work/game"
: >"$work/access.log"
update --delta-updates off
installed_exactly
fetched=$(awk '$1 == "GET" && $2 ~ /^\/game1\// { print $2 }' "$work/access.log" | sort -u)
[[ "$fetched" == "$expected" ]] || fail "the update after the republish fetched"$'\n'"$fetched"$'\n'"instead of"$'\n'"$expected"
! grep -q '^GET /chunks/' "$work/access.log" || fail "a launcher without delta updates asked the chunk store"
echo "nginx: without the store, the update after the republish fetched only the three changed archives"

# A mirror of the same tree, lost in the middle of an update. Both servers
# are slowed, and each holds back what would let the update go past the
# point the test waits for: the download server answers the big file's
# archive with 503 while $work/held-big exists, and the mirror has only its
# first part (the range from 0), so that part can come from the mirror
# alone, and the update cannot end before it is told to.
head -c $((32 << 20)) /dev/urandom >"$work/source/data/big.bin"
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --unpacked Kelvo.exe \
  --keep-for 12h --quiet >"$work/publish.out" || fail "the publish of big.bin failed: $(cat "$work/publish.out")"
grep -q '^1 file changed: launchers fetch it at their next start.$' "$work/publish.out" ||
  fail "the publish under the same version did not say what launchers do: $(cat "$work/publish.out")"
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --keep-for 1w --quiet \
  >"$work/publish.out" 2>&1 && fail "--keep-for 1w was taken"
grep -q -- '--keep-for is a time such as 7d' "$work/publish.out" || fail "a bad --keep-for: $(cat "$work/publish.out")"
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --unpacked Kelvo.exe \
  --game-version 1.2 --quiet >"$work/publish.out" || fail "the third publish failed: $(cat "$work/publish.out")"
kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
: >"$work/held-big"
start_nginx "$port" nginx "limit_rate 400k;
    location ~ ^/game1/data/big\\.bin { if (-f $work/held-big) { return 503; } }" ||
  fail "nginx did not start again"
mirror_port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  if start_nginx "$candidate" mirror "limit_rate 400k;
    location ~ ^/game1/data/big\\.bin { if (\$http_range !~ ^bytes=0-) { return 503; } }"; then
    mirror_port=$candidate
    break
  fi
done
[[ -n $mirror_port ]] || fail "the mirror did not start"
rm -rf "$work/game" "$work/config"; mkdir -p "$work/game"; cp "$launcher" "$work/game/halvory-launcher"
# The archives, which the servers hold back above.
update --download-mirrors "http://127.0.0.1:$mirror_port" --delta-updates off &
updating=$!
test_pids+=("$updating")
# The mirror is stopped once it has served the big file's first part (nginx
# logs a request when it ends); the rest of the file is still held back.
mirror_part() { grep -q '^GET /game1/data/big\.bin.* 206$' "$work/mirror-access.log" 2>/dev/null; }
for _ in $(seq 1200); do
  mirror_part && break
  kill -0 "$updating" 2>/dev/null || break
  sleep 0.1
done
mirror_part || fail "the mirror served no part of the big file"
kill -0 "$updating" 2>/dev/null || fail "the update ended while the big file was held back"
kill "$mirror_pid"; wait "$mirror_pid" 2>/dev/null || true; mirror_pid=""
rm "$work/held-big"
wait "$updating" || fail "the update with a mirror lost failed: $(tail -n 5 "$work/update.out")"
grep -q '^GET /game1/data/big\.bin.* 206$' "$work/access.log" ||
  fail "the download server served no part of the big file once the mirror was gone"
installed_exactly
echo "nginx: with its mirror stopped halfway, the update still installed the game exactly"

# The same game published without archives: a launcher with the store
# installs it from chunks alone.
kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
mv "$work/tree" "$work/tree-with-archives"
XDG_DATA_HOME="$work/bare-state" "$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" \
  --unpacked Kelvo.exe --game-version 2.0 --no-archives --quiet >"$work/publish.out" ||
  fail "the publish without archives failed: $(cat "$work/publish.out")"
[[ -z $(find "$work/tree/game1" -type f 2>/dev/null) ]] || fail "the publish without archives wrote game files"
start_nginx "$port" nginx || fail "nginx did not start for the tree without archives"
rm -rf "$work/game" "$work/config"; mkdir -p "$work/game"; cp "$launcher" "$work/game/halvory-launcher"
: >"$work/access.log"
update
installed_exactly
! grep -q '^GET /game1/' "$work/access.log" || fail "the install of a tree without archives asked for game files"
echo "nginx: a tree without archives installed from the chunk store alone"
echo "1 passed, 0 failed"
