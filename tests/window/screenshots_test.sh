#!/usr/bin/env bash
# Every screen in every language renders cleanly under Xvfb: one PNG each,
# at the window's size, and no unbalanced ImGui stack.
set -euo pipefail
tool=${1:?screen-shots program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s '-screen 0 1280x800x24' "$tool" "$work/shots" >"$work/list.txt" 2>"$work/errors.txt" ||
  { cat "$work/errors.txt"; echo "the screens did not render cleanly"; exit 1; }
count=$(ls "$work/shots"/*.png | wc -l)
[[ $count -eq 32 ]] || { echo "expected 32 pictures, got $count"; exit 1; }
for png in "$work/shots"/*.png; do
  size=$(/usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
  [[ $size == 1114x608 ]] || { echo "$(basename "$png") is $size"; exit 1; }
done
echo "1 passed, 0 failed"
