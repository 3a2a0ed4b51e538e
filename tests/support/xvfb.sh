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
