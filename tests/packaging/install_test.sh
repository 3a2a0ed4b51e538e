#!/usr/bin/env bash
# `cmake --install` puts the launcher, its desktop entry and its icons where
# a desktop finds them, and the entry starts the installed program.
set -euo pipefail
build=${1:?build folder}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/prefix" >/dev/null
entry="$root/prefix/share/applications/halvory-launcher.desktop"
[[ -x "$root/prefix/share/halvory/halvory-launcher" ]] || { echo "no launcher"; exit 1; }
grep -qx "Exec=\"$root/prefix/share/halvory/halvory-launcher\"" "$entry" || { cat "$entry"; echo "wrong Exec"; exit 1; }
grep -qx 'Icon=halvory-launcher' "$entry" || { echo "wrong Icon"; exit 1; }
for size in 16 32 48 64 128 256; do
  [[ -s "$root/prefix/share/icons/hicolor/${size}x${size}/apps/halvory-launcher.png" ]] || { echo "no ${size} icon"; exit 1; }
done
"$root/prefix/share/halvory/halvory-launcher" --version | grep -q '^halvory-launcher 1.4.7$'
echo "1 passed, 0 failed"
