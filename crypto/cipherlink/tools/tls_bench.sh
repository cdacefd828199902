#!/usr/bin/env bash
# Throughput of tls_peer against openssl s_client: each sends a BENCH_MIB
# (256) MiB random file to a fresh openssl s_server on 127.0.0.1 over TLS 1.3
# with the same suite. A run lasts from the client's start until the server
# has taken the whole stream and ended; what the server received must equal
# the file. Every process is bounded in time.
#   tls_bench.sh [BUILD_DIR]   (default build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
if [[ -d $build/lib64 ]]; then lib=$build/lib64; else lib=$build/lib32; fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../../scripts/bench-lib.sh"
size=$((bench_mib * 1048576))
limit=120
bench_workdir $((4 * size))
server_pid=
stop_server() {
    exec 5>&-
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
bench_at_exit stop_server

"$here/make_test_certs.sh" "$work/certs" >/dev/null
bench_random "$work/payload" "$size"
mkfifo "$work/server.in"
suite=TLS_AES_256_GCM_SHA384

# start_server FILE: a server for one connection on a free port ($port),
# writing what it receives to FILE; its input stays open until it ends.
start_server() {
    stop_server
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    timeout "$limit" openssl s_server -quiet -accept "127.0.0.1:$port" -naccept 1 \
        -cert "$work/certs/server-id.pem" -tls1_3 -ciphersuites "$suite" \
        <"$work/server.in" >"$1" 2>/dev/null &
    server_pid=$!
    exec 5>"$work/server.in"
    for _ in $(seq 100); do
        ss -ltnH "sport = :$port" | grep -q . && return 0
        sleep 0.1
    done
    echo "tls_bench.sh: s_server did not start" >&2
    return 1
}

# The server ends once the client closed and it has read everything.
wait_server() {
    wait "$server_pid"
    server_pid=
}

peer_run() {
    timeout "$limit" "$build/bin/tls_peer" --provider "$lib/libcipherlink.so" --role client --port "$port" \
        --opt "trusted_certificates=$work/certs/ca.pem" --send-file "$work/payload" --no-read --timeout "$limit"
    wait_server
}

client_run() {
    timeout "$limit" openssl s_client -connect "127.0.0.1:$port" -CAfile "$work/certs/ca.pem" \
        -ciphersuites "$suite" -quiet -no_ign_eof -nocommands <"$work/payload"
    wait_server
}

BENCH_RESET='start_server "$work/$bench_side.received"' bench_pair peer_run client_run
stop_server
equal=no
cmp -s "$work/a.received" "$work/payload" && cmp -s "$work/b.received" "$work/payload" && equal=yes
bench_row "TLS 1.3 send (tls_peer) / s_client" "$(bench_input_label "$size")" "$size" "$ours" "$theirs" "$equal"
bench_status
