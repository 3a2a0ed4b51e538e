#!/usr/bin/env bash
# The real window under Xvfb, driven with xdotool against the operator
# server, with real zenity boxes:
#  1. keys pressed and released between two frames reach the login form
#     (BackSpace, Ctrl+A), and Enter signs in as LOG IN does;
#  2. while a question raised by the window (CHECK FILES during a run) is
#     open, the window keeps drawing the run; Cancel changes nothing, OK
#     restarts the check;
#  3. PLAY without a game starter: a log line and a notice, the window stays,
#     and PLAY starts the game once the starter is back.
# Usage: keys_and_boxes_test.sh LAUNCHER OPERATOR_SERVER HALVORY_PUBLISH SOURCE_DIR
set -euo pipefail
launcher=${1:?launcher} server=${2:?operator-server} publish=${3:?halvory-publish} source_dir=${4:?source tree}
source "$source_dir/tests/support/stop_and_remove.sh"
source "$source_dir/tests/support/tell_server.sh"
source "$source_dir/tests/support/xvfb.sh"
work=$(mktemp -d)
export XDG_DATA_HOME=$work/data
server_log=$work/server.log
server_pid="" xvfb_pid="" launcher_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  stop_and_remove "$work" $launcher_pid $(pgrep -f "zenity.*QUELMAR Launcher" || true) $server_pid $xvfb_pid
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  tail -n 15 "$work/game/LauncherLog.txt" 2>/dev/null || true
  tail -n 5 "$work/launcher.err" 2>/dev/null || true
  exit 1
}
wait_for() {  # seconds, then a command that must become true
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

start_xvfb "$work" || fail "no X server"
bash "$source_dir/scripts/make-demo-game.sh" "$work/source" 30 >/dev/null
"$publish" --make-key "$work/list-key.pem" >/dev/null
"$publish" --game "$work/source" --out "$work/tree" --list-key "$work/list-key.pem" --unpacked Kelvo.exe \
  --game-version 3.0 >/dev/null || fail "publishing the game failed"
mkfifo "$work/commands"
"$server" --port 0 --key "$work/key.pem" --list-key "$work/list-key.pem" --serve "$work/tree" \
  --launcher-version 1.4.7 --account demo:secret <"$work/commands" >"$server_log" 2>&1 &
server_pid=$!
exec 3>"$work/commands"
wait_for 20 grep -q '^list public key: ' "$server_log" || fail "operator server did not start"
url=$(sed -n 's/^listening on //p' "$server_log")
mkdir -p "$work/game"
cp "$launcher" "$work/game/halvory-launcher"
cat >"$work/game/halvory-launcher.conf" <<CONF
download-base-url = $url
website-base-url = $url
account-service-base-url = $url
update-public-key = $(sed -n 's/^update public key: //p' "$server_log")
list-public-key = $(sed -n 's/^list public key: //p' "$server_log")
CONF
# Slow game files, as archives or from the chunk store, so that the first run is still downloading when asked.
# The store sends the game in a few ranges of up to 4 MiB: at 100 KB/s the
# first run lasts some 40 s, and a restarted one that began before the
# faults were cleared still ends well within the wait below.
tell_server "fault /game1/*=rate:20000,method=GET"
tell_server "fault /chunks/*=rate:100000,method=GET"

# No --answer: the boxes are zenity's, as a player sees them.
XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" >"$work/launcher.out" 2>"$work/launcher.err" &
launcher_pid=$!
find_launcher_window || fail "no launcher window"
sleep 1
origin() { xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p'; }
log_has() { grep -qF "$1" "$work/game/LauncherLog.txt" 2>/dev/null; }
checks_started() { grep -c 'Start checking.' "$work/game/LauncherLog.txt" 2>/dev/null || true; }
checks_started_at_least() { (($(checks_started) >= $1)); }
alive() { kill -0 "$launcher_pid" 2>/dev/null; }
box() { xdotool search --onlyvisible --classname '^zenity$' 2>/dev/null | head -n1 || true; }
box_open() { [[ -n $(box) ]]; }
box_closed() { ! box_open; }
# Without a window manager, the box gets the keyboard only when told; xdotool
# then types into it as the player would.
answer_box() {  # key; again while the box has not taken it yet
  local shown
  shown=$(box)
  for _ in 1 2 3; do
    sleep 0.5
    xdotool windowfocus --sync "$shown" 2>/dev/null || true
    sleep 0.3
    xdotool key "$1"
    wait_for 3 box_closed && return 0
  done
  return 1
}

# What the window shows of the progress panel and bar, as a picture.
panel_shot() {  # file
  read -r wx wy < <(origin)
  import -window root -crop 1000x130+$((wx + 40))+$((wy + 440)) "$1"
}
changed_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# 1. Keys: a letter too many taken back with BackSpace, a wrong password
# replaced after Ctrl+A, and Enter instead of LOG IN.
click 566 247
xdotool type --delay 40 demox
xdotool key BackSpace
click 566 313
xdotool type --delay 40 wrong
xdotool key ctrl+a
xdotool type --delay 40 secret
xdotool key Return
wait_for 15 test -s "$work/game/accounts.ini" ||
  fail "typing demox, BackSpace, then wrong, Ctrl+A, secret and Enter signed nobody in"
grep -q 'demo' "$work/game/accounts.ini" || fail "another account than demo was saved"
echo "keys: BackSpace, Ctrl+A and Enter reach the login form"

# 2. CHECK FILES during the slow run: the question is open, the window goes on.
wait_for 60 log_has "Starting downloading threads." || fail "no download to ask about"
sleep 1
click 746 565
wait_for 15 box_open || fail "CHECK FILES during a run asked nothing"
xdotool windowmove "$(box)" 0 0; sleep 0.5
panel_shot "$work/panel-1.png"
sleep 3
panel_shot "$work/panel-2.png"
pixels=$(changed_pixels "$work/panel-1.png" "$work/panel-2.png")
[[ $pixels =~ ^[0-9]+$ ]] || fail "could not compare the pictures: $pixels"
((pixels > 0)) || fail "the window did not change in 3 s while the question was open"
echo "boxes: $pixels pixels of the panel changed in 3 s while the question was open"
alive || fail "the launcher ended while the question was open"
answer_box Escape || fail "Escape did not close the question"
sleep 2
[[ $(checks_started) == 1 ]] || fail "Cancel restarted the check"
click 746 565
wait_for 15 box_open || fail "the second CHECK FILES asked nothing"
answer_box Return || fail "Return did not close the question"
wait_for 15 checks_started_at_least 2 || fail "OK did not restart the check"
echo "boxes: Cancel changed nothing, OK restarted the check"

# 3. PLAY without its starter, once the run is over.
tell_server "clear-faults"
wait_for 120 bash -c "tac '$work/game/LauncherLog.txt' | sed '/Start checking./q' | grep -q 'Updating finish.'" ||
  fail "the restarted update did not finish"
[[ -e $work/game/QuelmarCMD.exe ]] || fail "the update did not install the starter"
sleep 1
mv "$work/game/QuelmarCMD.exe" "$work/QuelmarCMD.exe"
click 985 535
wait_for 15 box_open || fail "PLAY without a starter showed no message"
wait_for 5 log_has "Cannot start the game: $work/game/QuelmarCMD.exe is missing." || fail "no log line for the missing starter"
sleep 1
alive || fail "PLAY without a starter ended the launcher"
answer_box Return || fail "the notice did not close"
sleep 1
alive || fail "the launcher ended after the notice"
[[ ! -e $work/game/client-started.txt ]] || fail "something was started"
mv "$work/QuelmarCMD.exe" "$work/game/QuelmarCMD.exe"
click 985 535
wait_for 15 bash -c "! kill -0 $launcher_pid 2>/dev/null" || fail "PLAY with the starter back did not end the launcher"
code=0; wait "$launcher_pid" || code=$?
launcher_pid=""
[[ $code == 0 ]] || fail "the launcher ended with $code after PLAY"
grep -qx '/account:demo' "$work/game/client-started.txt" || fail "PLAY with the starter back started nothing"
echo "play: the missing starter was told and logged, then PLAY worked"
echo "1 passed, 0 failed"
