#!/usr/bin/env bash
# An operator's first tree, published as the README's first example (no
# launcher release) and served by nginx, installs in the window under Xvfb
# as it does with --update; one CHECK FILES press on it then asks for the
# version files a few times, not in a storm. The website is the operator
# server.
# Usage: first_tree_window_test.sh LAUNCHER OPERATOR_SERVER HALVORY_PUBLISH SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=${1:?launcher} server=${2:?operator-server} publish=${3:?halvory-publish} source_dir=${4:?source tree}
source "$here/nginx.sh"
source "$source_dir/tests/support/xvfb.sh"
begin_nginx_test

bash "$source_dir/scripts/make-demo-game.sh" "$work/source" 20 >/dev/null
list_key=$("$publish" --make-key "$work/list-key.pem" | sed -n 's/^public key: //p')
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list-key.pem" --unpacked Kelvo.exe \
  --game-version 1.1 >"$work/publish.out" 2>&1 || fail "publishing failed: $(cat "$work/publish.out")"
grep -q '^No launcher release in the tree' "$work/publish.out" || fail "the publisher did not say the tree offers no launcher"
[[ ! -e $work/tree/update/launcher_version.dat ]] || fail "the first tree holds a launcher version"

temp_paths=$(nginx_temp_paths)
port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
$temp_paths
  default_type application/octet-stream;
  log_format fetches '\$request_method \$uri \$status';
  access_log $work/access.log fetches;
  server {
    listen 127.0.0.1:$candidate;
    root $work/tree;
    location ~ /\. { return 404; }
  }
}
CONF
  if run_nginx nginx "$candidate"; then port=$candidate; break; fi
done
[[ -n $port ]] || fail "nginx did not start"

mkfifo "$work/commands"
"$server" --port 0 --account demo:secret <"$work/commands" >"$work/server.log" 2>&1 &
test_pids+=($!)
exec 3>"$work/commands"
for _ in $(seq 200); do grep -q '^listening on ' "$work/server.log" && break; sleep 0.1; done
website=$(sed -n 's/^listening on //p' "$work/server.log")
[[ -n $website ]] || fail "the operator server did not start"

start_xvfb "$work" || fail "no X server"
test_pids+=("$xvfb_pid")
mkdir -p "$work/game"
cp "$launcher" "$work/game/halvory-launcher"
cat >"$work/game/halvory-launcher.conf" <<CONF
download-base-url = http://127.0.0.1:$port
website-base-url = $website
account-service-base-url = $website
list-public-key = $list_key
CONF
XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" --answer ok >"$work/launcher.out" 2>&1 &
first=$!
test_pids+=("$first")
find_launcher_window || fail "no launcher window"
wait_for() {  # seconds, then a command that must become true
  local limit=$1
  shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
finished_runs() { grep -c 'Updating finish\.\|Checking finish\.' "$work/game/LauncherLog.txt" 2>/dev/null || true; }
runs_finished() { (($(finished_runs) >= $1)); }
version_requests() { grep -c '^GET /update/' "$work/access.log" 2>/dev/null || true; }

sleep 1
click 566 247
xdotool type --delay 30 demo
click 566 313
xdotool type --delay 30 secret
click 566 455
wait_for 15 test -s "$work/game/accounts.ini" || fail "signing in saved no account"
wait_for 60 runs_finished 1 || fail "the first tree was not installed in the window"
for f in $(cd "$work/source" && find . -type f); do
  cmp -s "$work/source/$f" "$work/game/$f" || fail "$f is not installed as published"
done
grep -q 'offers no launcher release' "$work/game/LauncherLog.txt" || fail "the log does not say no launcher is offered"

before=$(version_requests)
click 746 565  # CHECK FILES
wait_for 60 runs_finished 2 || fail "CHECK FILES ran no check"
asked=$(($(version_requests) - before))
((asked < 10)) || fail "one CHECK FILES press asked for the version files $asked times"
grep -q '^GET /update/Launcher.exe.sig' "$work/access.log" && fail "a launcher statement was asked for"

# A second window on the same folder brings the first to the front and ends.
code=0
XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" --answer ok >"$work/second.out" 2>&1 || code=$?
((code == 0)) || fail "the second launcher ended with $code: $(cat "$work/second.out")"
grep -q 'already running in the game folder' "$work/second.out" || fail "the second launcher did not say why it ended"
kill -0 "$first" 2>/dev/null || fail "the first launcher did not stay"
echo "1 passed, 0 failed"
