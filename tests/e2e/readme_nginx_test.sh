#!/usr/bin/env bash
# The README's nginx files as an operator uses them: its nginx.conf and
# halvory-tree.conf run as the current user with only the port filled in,
# its two server blocks for the system's nginx beside them (ports, paths and
# certificate filled in); a game published with halvory-publish, without a
# launcher release, installs with --update, and every name that changes in
# place is sent with Cache-Control: no-cache while archives and chunk files
# are not. Only 127.0.0.1, no root.
# Usage: readme_nginx_test.sh LAUNCHER HALVORY_PUBLISH SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=${1:?launcher} publish=${2:?halvory-publish} source_dir=${3:?source tree}
source "$here/nginx.sh"
begin_nginx_test
# nginx.conf names its own error log.
fail() {
  echo "FAILED: $*"
  tail -n 5 "$work/error.log" 2>/dev/null || true
  exit 1
}

# The fenced block after the line "<!-- file: NAME ... -->" of the README.
readme_file() {
  awk -v name="$1" '
    index($0, "<!-- file: " name " ") == 1 || $0 == "<!-- file: " name " -->" { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$source_dir/README.md"
}
for name in nginx.conf halvory-tree.conf sites-available/halvory sites-available/halvory-web; do
  [[ -n $(readme_file "$name") ]] || fail "the README has no block marked '<!-- file: $name -->'"
done
# replace FILE TEXT BY: every TEXT in FILE, which must hold one.
replace() {
  grep -qF -- "$2" "$1" || fail "$(basename "$1") of the README no longer holds '$2'"
  local text=$2 by=$3
  TEXT=$text BY=$by perl -0pi -e 's/\Q$ENV{TEXT}\E/$ENV{BY}/g' "$1"
}

# A small game with a resource archive, a file published as it is and a
# large file cut into chunks, published as the README says: no launcher.
bash "$source_dir/scripts/make-demo-game.sh" "$work/source" 30 >/dev/null
head -c $((3 << 20)) /dev/urandom >"$work/source/data/big.bin"
list_key=$("$publish" --make-key "$work/list-key.pem" | sed -n 's/^public key: //p')
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list-key.pem" --unpacked Kelvo.exe \
  --chunk-above 1M --game-version 1.1 >"$work/publish.out" 2>&1 || fail "publishing failed: $(cat "$work/publish.out")"
grep -q '^No launcher release in the tree: launchers keep the version they have and update the game files' \
  "$work/publish.out" || fail "the publisher did not say the tree offers no launcher: $(cat "$work/publish.out")"
[[ -s $work/tree/chunks.dat && -e $work/tree/.halvory-publish/lock ]] || fail "the tree lacks chunks.dat or the lock"

# A certificate for the server blocks' https lines.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/key.pem" \
  -out "$work/cert.pem" -days 2 -subj /CN=127.0.0.1 2>/dev/null
mkdir -p "$work/temp" "$work/web/api"

# The folder of the README is $work; the system's files are put beside it.
write_configuration() {  # port http-port https-port
  readme_file halvory-tree.conf >"$work/halvory-tree.conf"
  readme_file nginx.conf >"$work/nginx.conf"
  replace "$work/nginx.conf" "listen 8080;" "listen 127.0.0.1:$1;"
  # The system's nginx includes sites-available inside http {}.
  replace "$work/nginx.conf" "http {" "http {
    include $work/halvory.conf;
    include $work/halvory-web.conf;"
  local site
  for site in halvory halvory-web; do
    readme_file "sites-available/$site" | grep -v 'listen \[::\]' >"$work/$site.conf"
    replace "$work/$site.conf" "listen 443 ssl http2;" "listen 127.0.0.1:$3 ssl http2;"
    perl -pi -e "s|/etc/letsencrypt/live/[^/]*/fullchain\.pem|$work/cert.pem|; s|/etc/letsencrypt/live/[^/]*/privkey\.pem|$work/key.pem|" \
      "$work/$site.conf"
  done
  replace "$work/halvory.conf" "listen 80;" "listen 127.0.0.1:$2;"
  replace "$work/halvory.conf" "root /srv/halvory/tree;" "root $work/tree;"
  replace "$work/halvory.conf" "include snippets/halvory-tree.conf;" "include $work/halvory-tree.conf;"
  replace "$work/halvory-web.conf" "root /srv/halvory/web;" "root $work/web;"
  replace "$work/halvory-web.conf" "include fastcgi_params;" "include /etc/nginx/fastcgi_params;"
  if grep -nE 'listen +(80|443)|/srv/|letsencrypt|snippets/' "$work"/halvory*.conf; then
    fail "a server block of the README still names a system path or port"
  fi
}

# HEAD PATH on PORT: "STATUS CACHE-CONTROL", the second empty when none is sent.
head_of() {  # port path
  local answer
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'HEAD %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&3
  answer=$(tr -d '\r' <&3)
  exec 3<&-
  printf '%s %s\n' "$(sed -n '1s/^HTTP\/1\.1 \([0-9]*\).*/\1/p' <<<"$answer")" \
    "$(sed -n 's/^[Cc]ache-[Cc]ontrol: *//p' <<<"$answer")"
}
port="" http_port="" nginx_pid=""
for _ in $(seq 20); do
  p=$((20000 + RANDOM % 40000)) h=$((20000 + RANDOM % 40000)) s=$((20000 + RANDOM % 40000))
  ((p != h && p != s && h != s)) || continue
  write_configuration "$p" "$h" "$s"
  nginx -p "$work" -c nginx.conf -t >"$work/nginx-t.out" 2>&1 || continue
  nginx -p "$work" -c nginx.conf -g 'daemon off;' &
  nginx_pid=$!
  test_pids+=("$nginx_pid")
  # Serving once both plain ports answer over HTTP (a port that only
  # connects may belong to an nginx still trying to bind the others).
  for _ in $(seq 100); do
    kill -0 "$nginx_pid" 2>/dev/null || break
    if [[ $(head_of "$p" /filelist.dat 2>/dev/null) =~ ^[0-9] && $(head_of "$h" /filelist.dat 2>/dev/null) =~ ^[0-9] ]]; then
      port=$p http_port=$h
      break
    fi
    sleep 0.1
  done
  [[ -n $port ]] && break
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
done
[[ -n $port ]] || fail "the README's nginx configuration did not start: $(cat "$work/nginx-t.out")"

# The headless update installs the tree byte for byte.
mkdir -p "$work/game"
cp "$launcher" "$work/game/halvory-launcher"
XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" --update --download-base-url "http://127.0.0.1:$port" \
  --list-public-key "$list_key" >"$work/update.out" 2>&1 </dev/null ||
  fail "the update failed: $(tail -n 5 "$work/update.out")"
for f in $(cd "$work/source" && find . -type f); do
  cmp -s "$work/source/$f" "$work/game/$f" || fail "$f is not installed as published"
done
echo "readme nginx: the update installed the game"

archive=$(grep -F 'data\sound\file0001.bin|' "$work/tree/filelist.dat" | sed 's/.*\[\(.*\)\].*/\1/' || true)
pack=$(cd "$work/tree" && find chunks -name '*.pack' | sort | head -n1)
[[ -n $archive && -n $pack ]] || fail "no archive or chunk pack to ask for"
for p in "$port" "$http_port"; do
  for name in /filelist.dat /filelist.dat.sig /chunks.dat /chunks.dat.sig /update/game_version.dat \
    /update/is_update.dat /game1/Kelvo.exe /game1/data/Resource/ui_resource.zip; do
    [[ $(head_of "$p" "$name") == "200 no-cache" ]] || fail "$name on $p answered '$(head_of "$p" "$name")', not 200 no-cache"
  done
  for name in "/game1/$archive" "/$pack"; do
    [[ $(head_of "$p" "$name") == "200 " ]] || fail "$name on $p answered '$(head_of "$p" "$name")', not 200 uncached"
  done
  for name in /.halvory-publish/lock /.halvory-publish/staging/; do
    [[ $(head_of "$p" "$name") == "404 " ]] || fail "$name on $p answered '$(head_of "$p" "$name")', not 404"
  done
done
echo "readme nginx: what changes in place is sent no-cache, archives and chunk files are not, the lock is hidden"
echo "1 passed, 0 failed"
