# Sourced by the shell tests that drive the operator server through a fifo on
# descriptor 3, its output in $server_log. The server answers each command
# with a line "ok: ..." or "error: ..." once it has applied it, so a test
# goes on only when the server really serves what it was told.
told=0
tell_server() {  # command line
  echo "$1" >&3
  told=$((told + 1))
  for _ in $(seq 300); do
    (($(grep -c '^\(ok\|error\): ' "$server_log" 2>/dev/null || true) >= told)) && break
    sleep 0.1
  done
  grep -qxF "ok: $1" "$server_log" || { echo "the operator server did not take: $1"; tail -n 3 "$server_log"; exit 1; }
}
