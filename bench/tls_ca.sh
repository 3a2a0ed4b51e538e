# Sourced by the benchmarks: a certificate authority of the bench's own and a
# server certificate from it for 127.0.0.1, made once with openssl and kept.
# make_tls_ca DIR: leaves DIR/ca.pem (for --ca-file, curl --cacert) and
# DIR/server.pem, DIR/server.key (for nginx).
make_tls_ca() {
  local dir=$1
  [[ -s $dir/server.pem && -s $dir/ca.pem ]] && return 0
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -days 3650 -subj "/CN=Link Bench CA" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/server.key" \
    -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -out "$dir/server.pem.new" -days 3650 -extfile "$dir/server.ext" 2>/dev/null
  mv "$dir/server.pem.new" "$dir/server.pem"
}
