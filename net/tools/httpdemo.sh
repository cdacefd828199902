#!/bin/bash
# Demo: fetches a page from a scripted loopback peer with httpfetch, over HTTP
# and over HTTPS with test identities made on the spot, and shows the status,
# the headers and the body.
# usage: net/tools/httpdemo.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=net/tools/http_scripts.sh
. "$(dirname "$0")/http_scripts.sh"

cat >"$work/script" <<'SCRIPT'
line HTTP/1.1 200 OK
line Content-Type: text/plain
line Transfer-Encoding: chunked
line
send 1c\r\nHello from the loopback peer\r\n
split
send 1\r\n\n\r\n0\r\n\r\n
SCRIPT
# start_peer [PEER OPTIONS]: the peer on the script; sets $port.
start_peer() {
    launch_peer "$build/bin/httppeer" --timeout 20 "$@" "$work/script" ||
        { echo "httpdemo: peer did not start" >&2; exit 1; }
    port=$(cat "$work/port")
}

start_peer
url="http://127.0.0.1:$port/hello"
echo "httpfetch -i $url"
"$build/bin/httpfetch" -i "$url" 2>&1
stop_peer

bash "$root/crypto/cipherlink/tools/make_test_certs.sh" "$work/certs" >/dev/null
start_peer --tls-identity "$work/certs/server-id.pem"
url="https://localhost:$port/hello"
echo
echo "httpfetch -i --ca ca.pem $url"
"$build/bin/httpfetch" -i --ca "$work/certs/ca.pem" "$url" 2>&1
