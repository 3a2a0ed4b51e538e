# Sourced by the benchmarks: nginx on 127.0.0.1 serving a folder, with its
# own configuration, temporary folders, pid and logs under $work.
# start_nginx ROOT PORT [ACCESS_LOG]; stop_nginx. The access log, when asked
# for, has a line "METHOD URI STATUS BODY-BYTES" per request.
source tests/support/nginx_temp_paths.sh
source tests/support/nginx_path.sh
start_nginx() {
  cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 512; }
http {
  log_format fetches '\$request_method \$uri \$status \$body_bytes_sent';
  access_log ${3:-off}${3:+ fetches};
$(nginx_temp_paths)
  sendfile on;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$2; root $1; }
}
CONF
  nginx -c "$work/nginx.conf" -e "$work/nginx-error.log"
}
# Returns once nginx is gone, so the next start finds its port free.
stop_nginx() {
  [[ -f $work/nginx.pid ]] || return 0
  local pid
  pid=$(cat "$work/nginx.pid")
  kill "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  rm -f "$work/nginx.pid"
}
