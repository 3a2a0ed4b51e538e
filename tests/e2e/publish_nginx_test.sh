#!/usr/bin/env bash
# A game published with halvory-publish and served by nginx, as an operator
# runs it: the headless update installs it byte for byte; after a republish
# with a few files changed, the next update fetches only their archives
# (nginx's access log shows it).
# Usage: publish_nginx_test.sh LAUNCHER HALVORY_PUBLISH SOURCE_DIR
set -euo pipefail
launcher=${1:?launcher} publish=${2:?halvory-publish} source_dir=${3:?source tree}
work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; tail -n 20 "$work/game/LauncherLog.txt" 2>/dev/null || true; tail -n 5 "$work/nginx-error.log" 2>/dev/null || true; exit 1; }
command -v nginx >/dev/null || fail "nginx is not installed (scripts/setup.sh installs nginx-light)"
# nginx started by root serves as another user, which must reach the tree.
chmod 755 "$work"

bash "$source_dir/scripts/make-demo-game.sh" "$work/source" 100 >/dev/null
list_key=$("$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p')
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --unpacked Kelvo.exe \
  --game-version 1.0 --quiet >"$work/publish.out" || fail "the first publish failed: $(cat "$work/publish.out")"

# Its own configuration, temporary folders, pid and logs, so it needs no root.
mkdir -p "$work/nginx-temp"
temp_paths=""
for module in client_body proxy fastcgi uwsgi scgi; do
  nginx -V 2>&1 | grep -q -- "--without-http_${module}_module" && continue
  temp_paths+="  ${module}_temp_path $work/nginx-temp/$module;"$'\n'
done
start_nginx() {  # port
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
$temp_paths
  types { application/zip zip; text/plain dat sig; }
  default_type application/octet-stream;
  log_format fetches '\$request_method \$uri \$status';
  access_log $work/access.log fetches;
  sendfile on;
  keepalive_timeout 65;
  server {
    listen 127.0.0.1:$1;
    root $work/tree;
    location ~ /\. { return 404; }
  }
}
CONF
  nginx -p "$work" -e "$work/nginx-error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "$nginx_pid" 2>/dev/null || { nginx_pid=""; return 1; }
    sleep 0.1
  done
  return 1
}
port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  if start_nginx "$candidate"; then port=$candidate; break; fi
done
[[ -n $port ]] || fail "nginx did not start"
base="http://127.0.0.1:$port"

update() {
  XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" --update --download-base-url "$base" \
    --list-public-key "$list_key" >"$work/update.out" 2>&1 </dev/null || fail "the update failed: $(tail -n 5 "$work/update.out")"
}
installed_exactly() {
  local f
  for f in $(cd "$work/source" && find . -type f); do
    cmp -s "$work/source/$f" "$work/game/$f" || fail "$f is not installed as published"
  done
}

mkdir -p "$work/game"
cp "$launcher" "$work/game/halvory-launcher"
update
installed_exactly
grep -q '^GET /game1/.* 206$' "$work/access.log" || fail "nginx answered no byte range"
echo "nginx: the first update installed the game"

# A few files change, one is added, one is only touched.
head -c 70000 /dev/urandom >"$work/source/data/file0002.bin"
printf 'patched\n' >>"$work/source/data/maps/file0003.bin"
printf 'new\n' >"$work/source/data/new.bin"
touch -d '2030-01-01' "$work/source/data/sound/file0004.bin"
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --unpacked Kelvo.exe \
  --game-version 1.1 --quiet >"$work/publish.out" || fail "the republish failed: $(cat "$work/publish.out")"
grep -q ': 3 written, ' "$work/publish.out" || fail "the republish wrote other than three files: $(cat "$work/publish.out")"

: >"$work/access.log"
update
installed_exactly
expected=$(for name in 'data\file0002.bin' 'data\maps\file0003.bin' 'data\new.bin'; do
  grep -F "$name|" "$work/tree/filelist.dat" | sed 's/.*\[\(.*\)\].*/\/game1\/\1/'
done | sort)
fetched=$(awk '$1 == "GET" && $2 ~ /^\/game1\// { print $2 }' "$work/access.log" | sort -u)
[[ "$fetched" == "$expected" ]] || fail "the second update fetched"$'\n'"$fetched"$'\n'"instead of"$'\n'"$expected"
echo "nginx: the second update fetched only the three changed archives"
echo "1 passed, 0 failed"
