# Sourced by the benchmarks: nginx on 127.0.0.1 serving a folder, with its
# own configuration, temporary folders, pid and logs under $work.
# start_nginx ROOT PORT; stop_nginx
start_nginx() {
  mkdir -p "$work/nginx-temp"
  cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $work/nginx-temp/body; proxy_temp_path $work/nginx-temp/proxy;
  fastcgi_temp_path $work/nginx-temp/fastcgi; uwsgi_temp_path $work/nginx-temp/uwsgi;
  scgi_temp_path $work/nginx-temp/scgi;
  sendfile on;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$2; root $1; }
}
CONF
  nginx -c "$work/nginx.conf" -e "$work/nginx-error.log"
}
stop_nginx() { [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; sleep 0.5; rm -f "$work/nginx.pid"; }
