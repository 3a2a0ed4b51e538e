#!/usr/bin/env bash
# Installs what is missing, builds the launcher, and starts it from a demo
# game folder of its own against the built-in loopback demo operator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target halvory-launcher

demo=build/demo
game="$demo/game"
mkdir -p "$game"
cp build/release/halvory-launcher "$game/"
# The demo keeps its per-user values beside it, not in the player's own config.
export XDG_CONFIG_HOME="$PWD/$demo/config"

echo "== Starting the launcher from $game"
status=0
"$game/halvory-launcher" "$@" || status=$?
echo "== The launcher ended with code $status; its log is $game/LauncherLog.txt"
exit "$status"
