# Sourced by the end-to-end tests: nginx as an operator runs it, with its own
# configuration, temporary folders, pid and logs under $work, so it needs no
# root.
source "$(dirname "${BASH_SOURCE[0]}")/../support/stop_and_remove.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/nginx_temp_paths.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/nginx_path.sh"

# The start of such a test: $work, a folder removed at the exit once every
# process in test_pids (each nginx run_nginx started, and what the test adds)
# has stopped; fail, which names the reason with the last lines of the logs;
# and nginx itself, checked.
begin_nginx_test() {
  work=$(mktemp -d)
  # halvory-publish keeps its state here, not in the home folder.
  export XDG_DATA_HOME=$work/data
  # nginx started by root serves as another user, which must reach the folder.
  chmod 755 "$work"
  test_pids=()
  trap end_nginx_test EXIT
  command -v nginx >/dev/null || fail "nginx is not installed (scripts/setup.sh installs nginx-light)"
}
end_nginx_test() {
  stop_and_remove "$work" "${test_pids[@]}"
}
fail() {
  echo "FAILED: $*"
  tail -n 20 "$work/game/LauncherLog.txt" 2>/dev/null || true
  tail -n 5 "$work/nginx-error.log" 2>/dev/null || true
  exit 1
}

# Starts nginx on $work/NAME.conf in the background and waits until PORT
# answers; started_pid holds its process. 1 when it does not come up.
run_nginx() {  # name port
  nginx -p "$work" -e "$work/$1-error.log" -c "$work/$1.conf" &
  started_pid=$!
  test_pids+=("$started_pid")
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && return 0
    kill -0 "$started_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
