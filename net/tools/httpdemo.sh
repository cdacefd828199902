#!/bin/bash
# Demo: fetches a page from a scripted loopback peer with httpfetch and shows
# the status, the headers and the body.
# usage: net/tools/httpdemo.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
work=$(mktemp -d)
peer_pid=
cleanup() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/script" <<'SCRIPT'
line HTTP/1.1 200 OK
line Content-Type: text/plain
line Transfer-Encoding: chunked
line
send 1c\r\nHello from the loopback peer\r\n
split
send 1\r\n\n\r\n0\r\n\r\n
SCRIPT
"$build/bin/httppeer" --port-file "$work/port" --timeout 20 "$work/script" &
peer_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
[ -s "$work/port" ] || { echo "httpdemo: peer did not start" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$work/port")/hello"
echo "httpfetch -i $url"
"$build/bin/httpfetch" -i "$url" 2>&1
