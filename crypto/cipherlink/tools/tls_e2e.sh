#!/usr/bin/env bash
# End-to-end checks of tls_peer with a provider against openssl s_server and
# s_client on 127.0.0.1.
#   tls_e2e.sh TLS_PEER PROVIDER CERT_DIR client-default|client-tls12|client-send-file|server|untrusted|other-host
# TLS_TYPE, when set, is the stream type tls_peer asks for. FIPS_DIRS, when
# set, names the FIPS module directories of tls_peer's and of the openssl
# tool's architecture (FIRST:SECOND): unless both STATUS files read
# "ok ...", the case is skipped (exit 77); tls_peer runs on the first
# module's configuration, openssl on the second's.
set -euo pipefail

openssl=(openssl)
if [[ -n ${FIPS_DIRS:-} ]]; then
    own_fips=${FIPS_DIRS%%:*} tool_fips=${FIPS_DIRS#*:}
    for dir in "$own_fips" "$tool_fips"; do
        if ! grep -q '^ok ' "$dir/STATUS" 2>/dev/null; then
            echo "SKIP: no FIPS module in $dir ($(cat "$dir/STATUS" 2>/dev/null || echo 'run scripts/build-fips-module'))"
            exit 77
        fi
    done
    export OPENSSL_CONF=$own_fips/openssl-fips.cnf OPENSSL_MODULES=$own_fips/modules
    openssl=(env "OPENSSL_CONF=$tool_fips/openssl-fips.cnf" "OPENSSL_MODULES=$tool_fips/modules" openssl)
fi
type_args=()
[[ -n ${TLS_TYPE:-} ]] && type_args=(--type "$TLS_TYPE")

if [[ $# -ne 4 ]]; then
    echo "usage: tls_e2e.sh TLS_PEER PROVIDER CERT_DIR CASE" >&2
    exit 2
fi
peer=$1 provider=$2 certs=$3 case=$4
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.out "$work"/*.err; do
        [[ -f $f ]] && { echo "--- $f" >&2; cat "$f" >&2; }
    done
    exit 1
}

# wait_for FILE PATTERN: until FILE holds PATTERN, at most 30 s in 0.1 s steps.
wait_for() {
    for _ in $(seq 300); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no '$2' in $1"
}

# start_server IDENTITY ARGS...: s_server with its input held open by this
# script (it drops connections once its input ends); sets port.
start_server() {
    local identity=$1
    shift
    mkfifo server.in
    timeout 60 "${openssl[@]}" s_server -accept 127.0.0.1:0 -naccept 1 -www -cert "$identity" "$@" \
        < server.in > server.out 2> server.err &
    pids+=($!)
    exec 5> server.in
    wait_for server.out "^ACCEPT"
    port=$(sed -n 's/^ACCEPT 127.0.0.1:\([0-9]*\)$/\1/p' server.out)
}

# run_client [HOST]: the exit status of a client that expects HOST
# (default localhost).
run_client() {
    local status=0
    "$peer" --provider "$provider" "${type_args[@]}" --role client --port "$port" \
        --opt "trusted_certificates=$certs/ca.pem" --opt "verify_host=${1:-localhost}" \
        --opt certificate_name=LOCALHOST --send $'GET / HTTP/1.0\r\n\r\n' \
        > client.out 2> client.err || status=$?
    echo "$status"
}

case $case in
client-default | client-tls12)
    if [[ $case == client-tls12 ]]; then
        start_server "$certs/server-id.pem" -tls1_2 -cipher AES256-SHA
    else
        start_server "$certs/server-id.pem"
    fi
    status=$(run_client)
    [[ $status == 0 ]] || fail "tls_peer exited with $status"
    head -1 client.out | grep -q '^HTTP/1.0 200 ok' || fail "no page"
    if [[ $case == client-tls12 ]]; then
        grep -q 'AES256-SHA' client.out || fail "not AES256-SHA"
    else
        grep -q 'TLSv1.3' client.out || fail "not TLS 1.3"
    fi
    ;;
client-send-file)
    # A client that reads nothing: s_server must still receive every byte.
    head -c $((4 * 1024 * 1024)) /dev/urandom > payload
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkfifo server.in
    timeout 60 "${openssl[@]}" s_server -quiet -accept "127.0.0.1:$port" -naccept 1 -cert "$certs/server-id.pem" \
        < server.in > received 2> server.err &
    server_pid=$!
    pids+=($server_pid)
    exec 5> server.in
    for _ in $(seq 300); do
        ss -ltnH "sport = :$port" | grep -q . && break
        sleep 0.1
    done
    "$peer" --provider "$provider" "${type_args[@]}" --role client --port "$port" \
        --opt "trusted_certificates=$certs/ca.pem" --send-file payload --no-read --timeout 30 \
        > client.out 2> client.err || fail "tls_peer exited with $?"
    wait "$server_pid" || fail "s_server failed"
    cmp -s received payload || fail "s_server received $(stat -c %s received) of $(stat -c %s payload) bytes"
    ;;
untrusted | other-host)
    if [[ $case == untrusted ]]; then
        start_server "$certs/untrusted-id.pem"
        status=$(run_client)
    else
        start_server "$certs/server-id.pem"
        status=$(run_client otherhost)
    fi
    [[ $status == 1 ]] || fail "tls_peer exited with $status, not 1"
    grep -q '^code=9 ' client.err || fail "no code=9"
    ;;
server)
    "$peer" --provider "$provider" "${type_args[@]}" --role server --port 0 --port-file port.txt \
        --opt "identity=$certs/server-id.pem" --send "reply from tls_peer" \
        > peer.out 2> peer.err &
    peer_pid=$!
    pids+=($peer_pid)
    wait_for port.txt "[0-9]"
    port=$(cat port.txt)
    grep -q "^listening on 127.0.0.1:$port$" peer.err || fail "no listening line"
    mkfifo input
    timeout 60 "${openssl[@]}" s_client -connect "127.0.0.1:$port" -CAfile "$certs/ca.pem" \
        -verify_return_error -verify_hostname localhost -quiet -no_ign_eof -nocommands \
        < input > client.out 2> client.err &
    client_pid=$!
    pids+=($client_pid)
    exec 4> input
    echo "line from s_client" >&4
    wait_for client.out "reply from tls_peer"
    exec 4>&-
    wait "$client_pid" || fail "s_client failed"
    status=0
    wait "$peer_pid" || status=$?
    [[ $status == 0 ]] || fail "tls_peer exited with $status"
    grep -q "line from s_client" peer.out || fail "the line did not arrive"
    ;;
*)
    echo "tls_e2e.sh: unknown case $case" >&2
    exit 2
    ;;
esac
echo "PASS: $case"
