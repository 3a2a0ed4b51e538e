#!/usr/bin/env bash
# Draws every screen in every language, and the main screen in each status
# key, into build/screenshots (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target screen-shots
out=$PWD/build/screenshots
rm -rf "$out"
if [[ -n ${DISPLAY:-} ]]; then
  build/release/tools/screen_shots/screen-shots "$out"
else
  xvfb-run -a -s '-screen 0 1280x800x24' build/release/tools/screen_shots/screen-shots "$out"
fi
echo "Screens written to $out"
