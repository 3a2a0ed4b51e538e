# Sourced by the scripts that run nginx without root: the http-block lines
# that keep its temporary folders under $work, for the modules it was built
# with.
nginx_temp_paths() {
  mkdir -p "$work/nginx-temp"
  local module
  for module in client_body proxy fastcgi uwsgi scgi; do
    nginx -V 2>&1 | grep -q -- "--without-http_${module}_module" && continue
    printf '  %s_temp_path %s;\n' "$module" "$work/nginx-temp/$module"
  done
}
