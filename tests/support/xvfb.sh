# Sourced by the scripts that need a display: an Xvfb of their own, on a
# display it picks itself and names once it is ready. -noreset: by default
# the server resets whenever its last client leaves, and refuses whoever
# connects during the reset, as a launcher starting while xdotool looks for
# its window.
start_xvfb() {  # folder for its display number; sets xvfb_pid and DISPLAY
  Xvfb -displayfd 1 -noreset -screen 0 1280x800x24 -nolisten tcp >"$1/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 300); do [[ -s "$1/display" ]] && break; sleep 0.1; done
  [[ -s "$1/display" ]] || return 1
  export DISPLAY=:$(head -n1 "$1/display")
}

# The launcher's window once it is mapped (by its class: a message box may
# carry the same title): sets window; 1 when none came.
find_launcher_window() {
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --classname '^QUELMAR LAUNCHER$' 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && return 0
    sleep 0.1
  done
  return 1
}

# A click at a point of the window, as a player's: press and release apart.
click() {  # window-relative x y
  local wx wy
  read -r wx wy < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
  xdotool mousemove $((wx + $1)) $((wy + $2))
  sleep 0.15
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 0.3
}
