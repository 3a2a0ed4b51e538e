# Sourced by the shell tests. Stops the processes a test started and waits
# until each is gone before removing its folder: one still writing its log
# there would make the removal, and so the passed test, fail.
stop_and_remove() {  # folder pid...
  local folder=$1 pid
  shift
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    wait "$pid" 2>/dev/null || true
    # A process this shell did not start (a relaunched launcher) is not
    # waited for above.
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$folder"
}
