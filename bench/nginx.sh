# Sourced by the benchmarks: nginx on 127.0.0.1 serving a folder, with its
# own configuration, temporary folders, pid and logs under $work.
# start_nginx ROOT PORT [ACCESS_LOG]; start_nginx_tls ROOT PORT CERT KEY
# [ACCESS_LOG] (https, HTTP/2 offered beside HTTP/1.1); stop_nginx. The access
# log, when asked for, has a line "METHOD URI STATUS BODY-BYTES PROTOCOL
# CONNECTION" per request.
source tests/support/nginx_temp_paths.sh
source tests/support/nginx_path.sh
start_nginx() { run_nginx_with "$1" "listen 127.0.0.1:$2;" "${3:-}"; }
start_nginx_tls() {
  run_nginx_with "$1" "listen 127.0.0.1:$2 ssl http2; ssl_certificate $3; ssl_certificate_key $4;" "${5:-}"
}
run_nginx_with() {  # root listen-lines access-log
  cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 512; }
http {
  log_format fetches '\$request_method \$uri \$status \$body_bytes_sent \$server_protocol \$connection';
  access_log ${3:-off}${3:+ fetches};
$(nginx_temp_paths)
  sendfile on;
  keepalive_requests 1000000;
  server { $2 root $1; }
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
