#!/usr/bin/env bash
# https with the operator's own certificate authority, through nginx: with
# ca-file naming that CA the headless update installs the game, over HTTP/2
# as nginx offers it; without it,
# or with a certificate for another host name, it refuses with a clear log
# line and writes no game file.
# Usage: tls_nginx_test.sh LAUNCHER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=${1:?launcher}
source "$here/nginx.sh"
begin_nginx_test
nginx_pid=""

# A CA of the operator's, a certificate from it for 127.0.0.1 and one for another name.
cd "$work"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Operator Test CA" 2>/dev/null
for name in right:IP:127.0.0.1 wrong:DNS:files.other.example; do
  file=${name%%:*} san=${name#*:}
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$file.key" -out "$file.csr" \
    -subj "/CN=${san#*:}" 2>/dev/null
  printf 'subjectAltName=%s\n' "$san" >"$file.ext"
  openssl x509 -req -in "$file.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$file.pem" -days 2 \
    -extfile "$file.ext" 2>/dev/null
done

# The published tree: the version files, the list and one file served as it is.
mkdir -p tree/update tree/game1/data
printf false >tree/update/is_update.dat
printf 1.0 >tree/update/game_version.dat
printf 'a game file\n' >tree/game1/data/a.txt
printf 'data\\a.txt|%s|%d\r\n' "$(md5sum <tree/game1/data/a.txt | cut -d' ' -f1)" 12 >tree/filelist.dat

temp_paths=$(nginx_temp_paths)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
start_nginx() {  # certificate name
  port=$(free_port)
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
$temp_paths
  log_format protocols '\$server_protocol \$uri';
  access_log $work/access.log protocols;
  server {
    listen 127.0.0.1:$port ssl http2;
    ssl_certificate $work/$1.pem;
    ssl_certificate_key $work/$1.key;
    root $work/tree;
  }
}
CONF
  run_nginx nginx "$port" || fail "nginx did not start on $port"
  nginx_pid=$started_pid
}
stop_nginx() { kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""; }

update() {  # expected exit code, options...
  local expected=$1; shift
  rm -rf game; mkdir game; cp "$launcher" game/
  local code=0
  XDG_CONFIG_HOME=$work/config game/halvory-launcher --update --download-base-url "https://127.0.0.1:$port" \
    --list-public-key= "$@" >out.txt 2>&1 </dev/null || code=$?
  [[ $code == "$expected" ]] || fail "exit $code instead of $expected with '$*': $(cat out.txt)"
}

start_nginx right
update 0 --ca-file "$work/ca.pem"
cmp -s game/data/a.txt tree/game1/data/a.txt || fail "the file was not installed through https"
grep -qx 'HTTP/2.0 /game1/data/a.txt' access.log || fail "the game file did not come over HTTP/2: $(cat access.log)"
grep -qx 'HTTP/2.0 /filelist.dat' access.log || fail "the list did not come over HTTP/2: $(cat access.log)"

update 2
grep -q 'cannot be reached: SSL certificate problem' game/LauncherLog.txt || fail "no clear line for an unknown CA"
[[ ! -e game/data ]] || fail "a file was written without a trusted certificate"
stop_nginx

start_nginx wrong
update 2 --ca-file "$work/ca.pem"
grep -q "cannot be reached: .*certificate" game/LauncherLog.txt || fail "no clear line for the wrong host name"
[[ ! -e game/data ]] || fail "a file was written for a certificate of another host"
stop_nginx
echo "tls through nginx: passed"
