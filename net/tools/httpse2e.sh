#!/bin/bash
# End-to-end cases of httpfetch over TLS against httppeer --tls-identity on
# loopback. Exit 77 for a case that cannot run here.
# usage: httpse2e.sh BIN_DIR CERT_DIR CASE
set -euo pipefail

bin=$1
certs=$2
case_name=$3
# shellcheck source=net/tools/http_scripts.sh
. "$(dirname "$0")/http_scripts.sh"
unset ZQ_USE_ZQCI_STUB

fetch_options=(-t 5000)

# start_peer IDENTITY [BIND]: the peer on the script given on stdin; sets $port.
start_peer() {
    cat >"$work/script"
    launch_peer "$bin/httppeer" --bind "${2:-127.0.0.1}" --timeout 20 \
        --tls-identity "$certs/$1" "$work/script" || fail "peer did not start"
    port=$(cat "$work/port")
}

expect_out() {
    expect_file "$work/out" "$1"
}

ok_script() {
    printf 'line HTTP/1.1 200 OK\nline Content-Length: 2\nline\nsend ok\n'
}

case "$case_name" in
trust-file)
    start_peer server-id.pem < <(ok_script)
    fetch --ca "$certs/ca.pem" "https://localhost:$port/"
    expect_status 0
    expect_out "ok"
    ;;
trust-data)
    cat "$certs/ca2.pem" "$certs/ca.pem" >"$work/two.pem"
    start_peer server-id.pem < <(ok_script)
    fetch --ca-data "$work/two.pem" "https://127.0.0.1:$port/"
    expect_status 0
    expect_out "ok"
    ;;
no-trust)
    start_peer server-id.pem < <(ok_script)
    fetch "https://localhost:$port/"
    expect_status 100
    ;;
bad-trust-file)
    start_peer server-id.pem < <(ok_script)
    fetch --ca "$work/missing.pem" "https://localhost:$port/"
    expect_status 100
    fetch --ca "$certs/not-pem.txt" "https://localhost:$port/"
    expect_status 100
    ;;
unrelated-ca)
    start_peer server-id.pem < <(ok_script)
    fetch --ca "$certs/ca2.pem" "https://localhost:$port/"
    expect_status 102
    ;;
dns-only)
    start_peer localhost-only-id.pem < <(ok_script)
    fetch --ca "$certs/ca.pem" -o "$work/body" "https://localhost:$port/"
    expect_status 0
    [ "$(cat "$work/body")" = ok ] || fail "body differs"
    fetch --ca "$certs/ca.pem" "https://127.0.0.1:$port/"
    expect_status 102
    fetch --ca "$certs/ca.pem" --no-verify-host "https://127.0.0.1:$port/"
    expect_status 0
    expect_out "ok"
    ;;
ipv6)
    if ! python3 -c 'import socket; s = socket.socket(socket.AF_INET6); s.bind(("::1", 0))' 2>/dev/null; then
        echo "skip ($case_name): no IPv6 loopback"
        exit 77
    fi
    start_peer server-id.pem ::1 < <(ok_script)
    fetch --ca "$certs/ca.pem" "https://[::1]:$port/"
    expect_status 0
    expect_out "ok"
    ;;
close-delimited)
    start_peer server-id.pem <<'SCRIPT'
line HTTP/1.1 200 OK
line
body 100000
SCRIPT
    fetch --ca "$certs/ca.pem" "https://localhost:$port/"
    expect_status 0
    [ "$(wc -c <"$work/out")" -eq 100000 ] || fail "body of $(wc -c <"$work/out") bytes"
    ;;
cut-body)
    start_peer server-id.pem <<'SCRIPT'
line HTTP/1.1 200 OK
line Content-Length: 10
line
send abc
SCRIPT
    fetch --ca "$certs/ca.pem" "https://localhost:$port/"
    expect_status 6
    expect_out "abc"
    ;;
log)
    start_peer server-id.pem < <(ok_script)
    fetch --ca "$certs/ca.pem" --log "https://localhost:$port/"
    expect_status 0
    grep -q "Using OpenSSL" "$work/err" || fail "no provider lines: $(cat "$work/err")"
    ;;
silent-handshake)
    # A listener that accepts and never answers.
    python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1] + ".tmp", "w").write("%d\n" % s.getsockname()[1])
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
c, _ = s.accept(); time.sleep(60)
' "$work/port" &
    peer_pid=$!
    wait_for_port || fail "listener did not start"
    start=$(date +%s)
    fetch --ca "$certs/ca.pem" "https://localhost:$(cat "$work/port")/"
    elapsed=$(($(date +%s) - start))
    expect_status 102
    [ "$elapsed" -ge 30 ] && [ "$elapsed" -le 45 ] || fail "ended after $elapsed s"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
