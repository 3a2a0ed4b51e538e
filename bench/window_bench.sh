#!/usr/bin/env bash
# Start-up to the first drawn frame, and CPU use of an idle window on the
# login screen and on the main screen with no update running, under Xvfb
# with software GL. Usage: bash bench/window_bench.sh [LAUNCHER]
# LAUNCHER: another build to measure, such as an earlier one (default: a
# Release build of this tree).
set -euo pipefail
launcher=${1:+$(realpath "$1")}
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source bench/release_build.sh
build_release halvory-launcher operator-server
[[ -n $launcher ]] || launcher=$PWD/build/release/halvory-launcher

work=$PWD/build/bench/window
rm -rf "$work"; mkdir -p "$work"
cp "$launcher" "$work/halvory-launcher"
server_bin=$PWD/build/release/tools/operator_server/operator-server
export XDG_CONFIG_HOME=$work/config
source tests/support/xvfb.sh
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
start_xvfb "$work" || { echo "no X server"; exit 1; }
pids+=("$xvfb_pid")

# Start-up: the process draws one frame, writes it as PNG and ends.
times=()
for _ in 1 2 3 4 5 6 7; do
  t0=$(date +%s%N)
  "$work/halvory-launcher" --screenshot "$work/first.png" --frames 1 --download-base-url http://127.0.0.1:9 >/dev/null 2>&1
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 4p)
echo "start to first frame (and its PNG written): median ${median} ms of ${times[*]}"

# CPU of process $1 over 10 seconds, in % of one core.
cpu() {
  local pid=$1 c0 c1 t0 t1
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  c0=$(ticks); t0=$(date +%s%N)
  sleep 10
  c1=$(ticks); t1=$(date +%s%N)
  echo "scale=1; 100 * ($c1 - $c0) / $(getconf CLK_TCK) / (($t1 - $t0) / 1000000000)" | bc -l
}

# Idle on the login screen, no server.
"$work/halvory-launcher" --download-base-url http://127.0.0.1:9 >/dev/null 2>&1 &
pid=$!
sleep 4
echo "idle window, login screen: $(cpu $pid)% of one core"
kill "$pid"; wait "$pid" 2>/dev/null || true

# Idle on the main screen: signed in with a saved account, the check done,
# one maintenance clock counting down and the server status and news shown.
game=$work/game
bash scripts/make-demo-game.sh "$work/published" 30 >/dev/null
"$server_bin" --port 0 --publish "$work/published" --game-version 3.0 --launcher-version 1.4.7 \
  --account demo:secret --status main=online:314 --status new=maintenance:4000 \
  --news "Festival of lights|Events|41|New" --news "Patch notes|Update|40|Know" </dev/null >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q '^listening on' "$work/server.log" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/server.log")
mkdir -p "$game"; cp "$work/halvory-launcher" "$game/"
printf 'download-base-url = %s\nwebsite-base-url = %s\naccount-service-base-url = %s\nlist-public-key =\n' \
  "$url" "$url" "$url" >"$game/halvory-launcher.conf"
log_has() { grep -qF "$1" "$game/LauncherLog.txt" 2>/dev/null; }
wait_log() { for _ in $(seq 600); do log_has "$1" && return 0; sleep 0.1; done; echo "no '$1' in the log"; exit 1; }
"$game/halvory-launcher" --answer ok >/dev/null 2>&1 &
pid=$!
window=""
for _ in $(seq 100); do window=$(xdotool search --name '^QUELMAR LAUNCHER$' 2>/dev/null | head -n1 || true); [[ -n $window ]] && break; sleep 0.1; done
sleep 1
click() {
  read -r wx wy < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
  xdotool mousemove $((wx + $1)) $((wy + $2)); sleep 0.15; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.3
}
click 566 247; xdotool type --delay 30 demo
click 566 313; xdotool type --delay 30 secret
click 566 455
wait_log "Updating finish."
kill "$pid"; wait "$pid" 2>/dev/null || true
rm -f "$game/LauncherLog.txt"
"$game/halvory-launcher" --answer ok >/dev/null 2>&1 &
pid=$!
wait_log "Checking finish."
sleep 3
echo "idle window, main screen, no update running: $(cpu $pid)% of one core"
kill "$pid"; wait "$pid" 2>/dev/null || true
