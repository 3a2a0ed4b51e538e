#!/usr/bin/env bash
# Installs what is missing, builds, publishes a demo game with halvory-publish,
# serves the tree with the demo operator server and starts the launcher from a
# game folder of its own, pointed at it. With a display you use the window yourself (sign in as demo /
# demo); without one the road of a player is walked unattended under Xvfb and
# a screenshot of each stage is saved. Options after the command go to the
# launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
# Started through sudo all the same: run as the user who asked, on their
# display; setup asks sudo for apt-get alone.
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  exec sudo -u "$SUDO_USER" --preserve-env=DISPLAY,XAUTHORITY,CI bash "$0" "$@"
fi
bash scripts/setup.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target halvory-launcher operator-server halvory-publish
launcher=$PWD/build/release/halvory-launcher
server=$PWD/build/release/tools/operator_server/operator-server
publish=$PWD/build/release/tools/halvory_publish/halvory-publish
demo=$PWD/build/demo

if [[ -z ${DISPLAY:-} ]]; then
  echo "== No display: walking the road of a player under Xvfb with a demo game of 300 files"
  rm -rf "$demo/screenshots"
  DEMO_FILES=300 bash tests/e2e/road_test.sh "$launcher" "$server" "$publish" "$PWD" "$demo/screenshots"
  echo "== Screenshots of each stage: $demo/screenshots"
  ls "$demo/screenshots"
  exit 0
fi

game="$demo/game"
mkdir -p "$game"
[[ -d "$demo/source" ]] || bash scripts/make-demo-game.sh "$demo/source" 300
cp "$launcher" "$game/"
# The demo keeps its per-user values beside it, not in the player's own config.
export XDG_CONFIG_HOME="$demo/config"

echo "== Publishing the demo game into $demo/tree"
"$publish" --make-key "$demo/operator.pem" >/dev/null
"$publish" --make-key "$demo/operator-list.pem" >/dev/null
"$publish" --game "$demo/source" --out "$demo/tree" --list-key "$demo/operator-list.pem" --unpacked Kelvo.exe \
  --state "$demo/publish-state" --game-version 1.0

echo "== Starting the demo operator on 127.0.0.1:8470"
"$server" --port 8470 --key "$demo/operator.pem" --list-key "$demo/operator-list.pem" --serve "$demo/tree" \
  --launcher-version 1.4.7 --account demo:demo --status main=online:128 \
  --status new=maintenance:5400 --news "Welcome to the demo realm|News|1|New" \
  >"$demo/operator.log" 2>&1 </dev/null &
server_pid=$!
trap 'kill $server_pid 2>/dev/null' EXIT
for _ in $(seq 50); do grep -q '^list public key: ' "$demo/operator.log" 2>/dev/null && break; sleep 0.1; done
update_key=$(sed -n 's/^update public key: //p' "$demo/operator.log")
list_key=$(sed -n 's/^list public key: //p' "$demo/operator.log")
[[ -n "$update_key" && -n "$list_key" ]] || { cat "$demo/operator.log"; exit 1; }

echo "== Starting the launcher from $game (sign in as demo / demo)"
status=0
"$game/halvory-launcher" --update-public-key "$update_key" --list-public-key "$list_key" "$@" || status=$?
echo "== The launcher ended with code $status; its log is $game/LauncherLog.txt"
exit "$status"
