#!/usr/bin/env bash
# Drives the real window under Xvfb with xdotool: a drag in the top strip
# moves it by the cursor's movement, a drag lower down does not, and the
# window is shaped to its rounded region.
set -euo pipefail
launcher=${1:?launcher program}
source "$(dirname "$0")/../support/stop_and_remove.sh"
source "$(dirname "$0")/../support/xvfb.sh"
work=$(mktemp -d) xvfb_pid="" pid=""
trap 'stop_and_remove "$work" $pid $xvfb_pid' EXIT
cp "$launcher" "$work/halvory-launcher"

start_xvfb "$work" || { echo "no X server"; exit 1; }

XDG_CONFIG_HOME=$work/config "$work/halvory-launcher" --widget-gallery --download-base-url http://127.0.0.1:9 \
  >"$work/out.txt" 2>&1 &
pid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^QUELMAR LAUNCHER$' 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "no window"; cat "$work/out.txt"; exit 1; }

position() { xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p'; }
# A busy machine may draw slowly: wait for the window to reach where it
# should be, for as long as it takes within a generous bound.
wait_position() {  # x y
  for _ in $(seq 300); do [[ "$(position)" == "$1 $2" ]] && return 0; sleep 0.1; done
  return 1
}
drag() {  # from window-relative x y, by dx dy
  read -r wx wy < <(position)
  xdotool mousemove $((wx + $1)) $((wy + $2)); sleep 0.2
  xdotool mousedown 1; sleep 0.2
  xdotool mousemove $((wx + $1 + $3)) $((wy + $2 + $4)); sleep 0.2
  xdotool mouseup 1; sleep 0.3
}

x0=$((1280 / 2 - 609)) y0=$((800 / 2 - 361))
wait_position $x0 $y0 || { echo "not centred: $(position)"; exit 1; }

drag 600 10 30 25
x1=$((x0 + 30)) y1=$((y0 + 25))
wait_position $x1 $y1 || { echo "top-strip drag moved to $(position), expected $x1 $y1"; exit 1; }

# A drag that must not move the window is followed by one that must: the
# window handles them in order, so ending exactly where the second one
# alone leads shows the first did nothing.
drag 600 300 40 30
drag 600 10 -10 -5
x2=$((x1 - 10)) y2=$((y1 - 5))
wait_position $x2 $y2 || { echo "a drag lower down moved the window: at $(position), expected $x2 $y2"; exit 1; }

xdotool keydown shift; drag 600 10 30 25; xdotool keyup shift
drag 600 10 10 5
wait_position $x1 $y1 || { echo "a drag with shift moved the window: at $(position), expected $x1 $y1"; exit 1; }

# The bounding shape is the rounded rectangle over the background: 1114 x 608 at (17, 3).
xwininfo -shape -id "$window" >"$work/shape.txt"
grep -q 'Window shape extents:  1114x608+17+3' "$work/shape.txt" || { cat "$work/shape.txt"; echo "not shaped"; exit 1; }
echo "1 passed, 0 failed"
