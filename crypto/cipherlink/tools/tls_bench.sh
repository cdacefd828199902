#!/usr/bin/env bash
# Throughput of tls_peer against openssl s_client: sends a 256 MiB random
# file to a fresh openssl s_server on 127.0.0.1 with each, over TLS 1.3 with
# the same suite, and prints MB/s for both and the ratio of their times.
#   tls_bench.sh BUILD_DIR [SIZE_MIB]
set -euo pipefail

build=${1:?usage: tls_bench.sh BUILD_DIR [SIZE_MIB]}
size=${2:-256}
if [[ -d $build/lib64 ]]; then lib=$build/lib64; else lib=$build/lib32; fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

"$here/make_test_certs.sh" certs >/dev/null
head -c "$((size * 1024 * 1024))" /dev/urandom >payload
suite=TLS_AES_256_GCM_SHA384

start_server() {
    rm -f server.in accept.txt
    mkfifo server.in
    # The ACCEPT line names the port; what the server receives is thrown away.
    openssl s_server -accept 127.0.0.1:0 -naccept 1 -cert certs/server-id.pem \
        -tls1_3 -ciphersuites "$suite" < server.in 2>/dev/null |
        { while IFS= read -r line; do
              echo "$line" >> accept.txt
              [[ $line == ACCEPT* ]] && break
          done
          cat > /dev/null; } &
    server_pid=$!
    exec 5> server.in
    for _ in $(seq 300); do
        grep -q '^ACCEPT' accept.txt 2>/dev/null && break
        sleep 0.1
    done
    port=$(sed -n 's/^ACCEPT 127.0.0.1:\([0-9]*\)$/\1/p' accept.txt)
    [[ -n $port ]] || { echo "tls_bench.sh: s_server did not start" >&2; exit 1; }
}

stop_server() {
    exec 5>&-
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

start_server
peer_time=$(seconds "$build/bin/tls_peer" --provider "$lib/libcipherlink.so" --role client \
    --port "$port" --opt trusted_certificates=certs/ca.pem --send-file payload --no-read \
    --timeout 600 2>/dev/null)
stop_server

start_server
client_time=$(seconds sh -c "openssl s_client -connect 127.0.0.1:$port -CAfile certs/ca.pem \
    -ciphersuites $suite -quiet -no_ign_eof -nocommands < payload > /dev/null 2>&1")
stop_server

awk -v n="$size" -v a="$peer_time" -v b="$client_time" 'BEGIN {
    printf "tls_peer:   %.1f MB/s (%.2f s)\n", n * 1.048576 / a, a
    printf "s_client:   %.1f MB/s (%.2f s)\n", n * 1.048576 / b, b
    printf "time ratio: %.2f (tls_peer / s_client)\n", a / b
}'
