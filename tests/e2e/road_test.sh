#!/usr/bin/env bash
# The road of a player under Xvfb, driven with xdotool against the operator
# server: sign in, the first update, a flag, the settings window, PLAY; CHECK
# FILES during a run answered both ways; a second start with nothing to do;
# a new launcher; maintenance; and the server gone.
# The game is published with halvory-publish and served from that tree.
# Usage: road_test.sh LAUNCHER OPERATOR_SERVER HALVORY_PUBLISH SOURCE_DIR [SCREENSHOT_DIR]
set -euo pipefail
launcher=${1:?launcher} server=${2:?operator-server} publish=${3:?halvory-publish} source_dir=${4:?source tree}
shots=${5:-}
source "$source_dir/tests/support/stop_and_remove.sh"
source "$source_dir/tests/support/tell_server.sh"
source "$source_dir/tests/support/xvfb.sh"
work=$(mktemp -d)
export XDG_DATA_HOME=$work/data  # halvory-publish's state, not in the home folder
server_log=$work/server.log
server_pid="" xvfb_pid="" launcher_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  stop_and_remove "$work" $launcher_pid $(pgrep -f "$work/game/halvory-launcher") $server_pid $xvfb_pid
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; tail -n 15 "$work/game/LauncherLog.txt" 2>/dev/null || true; tail -n 5 "$work/launcher.err" 2>/dev/null || true; exit 1; }
wait_for() {  # seconds, then a command that must become true
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

start_xvfb "$work" || fail "no X server"

bash "$source_dir/scripts/make-demo-game.sh" "$work/source" "${DEMO_FILES:-30}" >/dev/null
"$publish" --make-key "$work/list-key.pem" >/dev/null
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list-key.pem" --unpacked Kelvo.exe \
  --game-version 3.0 >/dev/null || fail "publishing the game failed"
mkfifo "$work/commands"
"$server" --port 0 --key "$work/key.pem" --list-key "$work/list-key.pem" --serve "$work/tree" \
  --launcher-version 1.4.7 --account demo:secret --status main=online:314 --status new=maintenance:4000 \
  --news "Festival of lights|Events|41|New" --news "Patch notes|Update|40|Know" \
  <"$work/commands" >"$work/server.log" 2>&1 &
server_pid=$!
exec 3>"$work/commands"
wait_for 20 grep -q '^list public key: ' "$work/server.log" || fail "operator server did not start"
url=$(sed -n 's/^listening on //p' "$work/server.log")
update_key=$(sed -n 's/^update public key: //p' "$work/server.log")
list_key=$(sed -n 's/^list public key: //p' "$work/server.log")
mkdir -p "$work/game"
cp "$launcher" "$work/game/halvory-launcher"
cat >"$work/game/halvory-launcher.conf" <<CONF
download-base-url = $url
website-base-url = $url
account-service-base-url = $url
update-public-key = $update_key
list-public-key = $list_key
CONF

window=""
start_launcher() {  # extra options
  XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" "$@" >>"$work/launcher.out" 2>>"$work/launcher.err" &
  launcher_pid=$!
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --name '^QUELMAR LAUNCHER$' 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || fail "no launcher window"
  sleep 1
}
click() {  # window-relative x y
  read -r wx wy < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
  xdotool mousemove $((wx + $1)) $((wy + $2)); sleep 0.15
  xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.3
}
shot() { [[ -n $shots ]] && mkdir -p "$shots" && import -window root -crop 1114x608+$(($(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),.*/\1/p') + 17))+$(($(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: [0-9-]*,\([0-9-]*\).*/\1/p') + 3)) "$shots/$1.png" || true; }
ended() { ! kill -0 "$launcher_pid" 2>/dev/null; }
exit_code() { local code=0; wait "$launcher_pid" || code=$?; echo "$code"; }
log_has() { grep -qF "$1" "$work/game/LauncherLog.txt" 2>/dev/null; }
served() {  # the body the server gives for a path right now
  local port=${url##*:} reply
  exec 4<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$1" >&4
  reply=$(cat <&4); exec 4<&-
  printf '%s' "${reply#*$'\r\n\r\n'}"
}
serves() { [[ "$(served "$1")" == "$2" ]]; }

# 1. First start: sign in, the full check and download, a flag, the settings, PLAY.
start_launcher --answer ok
shot 01-login
click 566 247; xdotool type --delay 30 demo
click 566 313; xdotool type --delay 30 secret
shot 02-login-typed
click 566 455
wait_for 15 test -s "$work/game/accounts.ini" || fail "signing in saved no account"
wait_for 60 log_has "Updating finish." || fail "the first update did not finish"
sleep 1
shot 03-main-updated
for f in $(cd "$work/source" && find . -type f); do cmp -s "$work/source/$f" "$work/game/$f" || fail "$f not installed"; done
click 133 416
wait_for 5 grep -q 'lang = 1' "$work/game/lang.ini" || fail "the German flag did not change lang.ini"
shot 04-main-german
before=$(stat -c %Y.%s "$work/game/accounts.ini"); sleep 1.1
click 1002 25
sleep 0.5
shot 05-settings
click 947 292
click 1047 576
wait_for 5 test "$(stat -c %Y.%s "$work/game/accounts.ini")" != "$before" || fail "OK in the settings window saved nothing"
click 985 535
wait_for 15 ended || fail "PLAY did not end the launcher"
[[ $(exit_code) == 0 ]] || fail "the launcher did not end with code 0 after PLAY"
grep -qx 'Kelvo.exe' "$work/game/client-started.txt" || fail "the starter was not given the client"
grep -qx '/account:demo' "$work/game/client-started.txt" || fail "the starter was not given the account"
grep -qx '/password:secret' "$work/game/client-started.txt" || fail "the starter was not given the password"
grep -qx "folder=$work/game" "$work/game/client-started.txt" || fail "the starter did not run in the game folder"
grep -q 'GAME_VER = 3.0' "$work/config/QUELMAR/registry.ini" || fail "GAME_VER not stored"
echo "road: first start, sign-in, update, flag, settings and PLAY"

# 2. Second start: quick check, nothing downloaded; the saved account opens the main screen.
start_launcher --answer ok
wait_for 30 log_has "Checking finish." || fail "the second start did not finish its check"
log_has "Need download" && fail "the second start downloaded"
shot 06-second-start
kill "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true
echo "road: second start"

# 3. CHECK FILES during a slow run, answered Cancel, then OK.
tell_server "fault /game1/*=rate:20000,method=GET"
tell_server "fault /chunks/*=rate:20000,method=GET"
for answer in cancel ok; do
  rm -rf "$work/game/data/maps"
  start_launcher --answer "$answer"
  wait_for 30 log_has "Starting downloading threads." || fail "no download to interrupt"
  click 746 565
  sleep 2
  starts=$(grep -c 'Start checking.' "$work/game/LauncherLog.txt")
  if [[ $answer == cancel ]]; then [[ $starts == 1 ]] || fail "Cancel restarted the check"
  else wait_for 10 test "$(grep -c 'Start checking.' "$work/game/LauncherLog.txt")" -ge 2 || fail "OK did not restart the check"; fi
  shot "07-check-files-$answer"
  kill "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true
done
tell_server "clear-faults"
echo "road: CHECK FILES answered both ways"

# 4. A new launcher is published: it is fetched, checked against its statement and started in our place.
# Its bytes differ from ours, yet it still reports our version.
cp "$work/game/halvory-launcher" "$work/new-launcher"
printf '\n# release 1.4.8\n' >>"$work/new-launcher"
tell_server "launcher $work/new-launcher"
tell_server "launcher-version 1.4.8"
wait_for 60 serves /update/launcher_version.dat 1.4.8 || fail "the server did not take the new launcher"
# No wait for the window here: the replacement can be over before it is seen.
XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" --answer ok >>"$work/launcher.out" 2>>"$work/launcher.err" &
launcher_pid=$!
wait_for 120 ended || fail "the launcher did not replace itself"
wait_for 15 pgrep -f "$work/game/halvory-launcher" >/dev/null || fail "the new launcher was not started"
wait_for 10 test ! -e "$work/game/Redist/Halvory Launcher_old.exe" || fail "the parked launcher was not removed"
cmp -s "$work/new-launcher" "$work/game/halvory-launcher" || fail "the new launcher is not the published one"
# Still announced as newer than what it reports, it finds itself in the statement and stays.
wait_for 60 log_has "Launcher update refused: the running launcher is release 1.4.8 already" ||
  fail "the new launcher did not see that it is the published release"
pgrep -f "$work/game/halvory-launcher" >/dev/null || fail "the new launcher replaced itself again"
pkill -f "$work/game/halvory-launcher" || true
tell_server "launcher-version 1.4.7"
wait_for 10 serves /update/launcher_version.dat 1.4.7 || fail "the server did not take the old version back"
sleep 1
echo "road: self-update"

# 5. Maintenance: the message, then the end.
tell_server "maintenance on"
wait_for 10 serves /update/is_update.dat true || fail "the server did not announce maintenance"
start_launcher --answer ok
wait_for 15 ended || fail "maintenance did not end the launcher"
grep -q 'Das Spiel ist derzeit nicht verfugbar' "$work/launcher.err" || fail "no maintenance message (in German, the language chosen above)"
tell_server "maintenance off"
echo "road: maintenance"

# 6. Server gone: offline, PLAY still works.
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
rm -f "$work/game/client-started.txt"
start_launcher --answer ok
sleep 4
shot 08-offline
click 985 535
wait_for 15 ended || fail "PLAY did not work offline"
grep -qx '/account:demo' "$work/game/client-started.txt" || fail "offline PLAY started nothing"
echo "road: offline PLAY"
echo "1 passed, 0 failed"
