#!/usr/bin/env bash
# Caches between the server and the players keep what they fetched: two
# caching proxies (nginx's proxy_cache, keeping an answer for a day as a CDN
# edge does) in front of an nginx serving a published tree, which marks
# only the list, the statements and update/ no-cache. A release changes the files published as they are (the
# game client and the resource archive) under their names. Through a proxy
# keyed on the whole URL, the launcher's URLs, which name the listed
# digest, are never answered with the old copy; through one that ignores
# the query but honours a request's no-cache, the old copy arrives, is
# refused, and is asked once more past the cache. Either way the player
# ends with the new release, and never without a game client. These players
# fetch as a launcher without the chunk store does; one that uses the store
# asks only for names that never hold other bytes, and is never served an
# old copy, even through the path-keyed proxy.
# Usage: cache_between_test.sh LAUNCHER HALVORY_PUBLISH SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=${1:?launcher} publish=${2:?halvory-publish} source_dir=${3:?source tree}
source "$here/nginx.sh"
begin_nginx_test

bash "$source_dir/scripts/make-demo-game.sh" "$work/source" 10 >/dev/null
list_key=$("$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p')
publish_game() {
  "$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list.pem" --unpacked Kelvo.exe \
    --game-version 1.0 --quiet >"$work/publish.out" 2>&1 || fail "publishing failed: $(cat "$work/publish.out")"
}
publish_game

temp_paths=$(nginx_temp_paths)
free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { echo "$candidate"; return; }
  done
  return 1
}
# Ports found free may be taken by another test before nginx binds them: a
# start that fails is tried again on other ports.
write_conf() {
mkdir -p "$work/cache-url" "$work/cache-uri"
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
events { worker_connections 256; }
http {
$temp_paths
  default_type application/octet-stream;
  log_format fetches '\$server_port \$request_method \$uri \$status \$upstream_cache_status';
  access_log $work/access.log fetches;
  proxy_cache_path $work/cache-url keys_zone=url:1m;
  proxy_cache_path $work/cache-uri keys_zone=uri:1m;
  server {
    listen 127.0.0.1:$origin;
    root $work/tree;
    location ~ /\. { return 404; }
    location ~ ^/(filelist|chunks)\.dat { add_header Cache-Control "no-cache"; }
    location /update/ { add_header Cache-Control "no-cache"; }
  }
  # Keyed on the whole URL, as nginx is by default.
  server {
    listen 127.0.0.1:$edge;
    location / {
      proxy_pass http://127.0.0.1:$origin;
      proxy_cache url;
      proxy_cache_valid 200 206 1d;
    }
  }
  # Keyed on the path alone, the query ignored; a request's no-cache goes to the origin.
  server {
    listen 127.0.0.1:$edge_uri;
    location / {
      proxy_pass http://127.0.0.1:$origin;
      proxy_cache uri;
      proxy_cache_key \$uri;
      proxy_cache_valid 200 206 1d;
      proxy_cache_bypass \$http_pragma;
    }
  }
}
CONF
}
started=""
for _ in $(seq 5); do
  origin=$(free_port) edge=$(free_port) edge_uri=$(free_port)
  write_conf
  if run_nginx nginx "$edge_uri"; then started=yes; break; fi
done
[[ -n $started ]] || fail "nginx did not start"

mkdir -p "$work/players"
update() {  # player port
  local game=$work/players/$1 code=0 store=off
  [[ $1 == store ]] && store=on
  mkdir -p "$game"
  [[ -e $game/halvory-launcher ]] || cp "$launcher" "$game/halvory-launcher"
  XDG_CONFIG_HOME="$work/config-$1" "$game/halvory-launcher" --update --download-base-url "http://127.0.0.1:$2" \
    --list-public-key "$list_key" --give-up-after 60 --delta-updates "$store" >"$work/$1.out" 2>&1 </dev/null ||
    code=$?
  ((code == 0)) || fail "$1's update ended with $code: $(tail -n 5 "$work/$1.out")"
}
installed_exactly() {  # player
  local f
  for f in $(cd "$work/source" && find . -type f); do
    cmp -s "$work/source/$f" "$work/players/$1/$f" || fail "$f is not installed as published for $1"
  done
}

for player in url uri store; do
  port=$edge
  [[ $player == url ]] || port=$edge_uri
  update "$player" "$port"
  installed_exactly "$player"
done
grep -q "^$edge GET /game1/Kelvo.exe 20[06] MISS" "$work/access.log" || fail "the edge did not cache the game client: $(grep Kelvo "$work/access.log")"

# The next release changes both files published as they are, in place.
printf '#!/bin/sh\necho the next client\n' >"$work/source/Kelvo.exe"
(cd "$work/source/data/Resource" && /usr/bin/python3 - <<'PY'
import os, zipfile
with zipfile.ZipFile("ui_resource.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("ui/theme.json", '{"theme":"next"}\n')
    z.writestr("ui/icons/icon1.png", os.urandom(30000))
PY
)
publish_game

: >"$work/access.log"
update url "$edge"
installed_exactly url
grep -q "^$edge GET /game1/Kelvo.exe 20[06] HIT" "$work/access.log" && fail "the whole-URL edge answered the new client with its old copy"

update uri "$edge_uri"
installed_exactly uri
grep -q "^$edge_uri GET /game1/Kelvo.exe 20[06] HIT" "$work/access.log" ||
  fail "the path-keyed edge was not asked the client through its copy first: $(cat "$work/access.log")"
grep -q "^$edge_uri GET /game1/Kelvo.exe 20[06] BYPASS" "$work/access.log" ||
  fail "the client was not asked again past the path-keyed edge: $(cat "$work/access.log")"
grep -q 'asked again past the caches in between' "$work/players/uri/LauncherLog.txt" ||
  fail "the log does not say the file was asked again past the caches"

: >"$work/access.log"
update store "$edge_uri"
installed_exactly store
grep -q "^$edge_uri GET /chunks/.*\.pack 20[06]" "$work/access.log" ||
  fail "the player with the store did not fetch the release's chunks: $(cat "$work/access.log")"
! grep -q 'asked again past the caches in between' "$work/players/store/LauncherLog.txt" ||
  fail "the player with the store was served an old copy"
echo "1 passed, 0 failed"
