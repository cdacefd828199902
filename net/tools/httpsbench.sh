#!/bin/bash
# Throughput of httpfetch against curl over TLS on loopback: a 64 MiB body
# served by httppeer --tls-identity with test identities made on the spot.
# usage: net/tools/httpsbench.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
size=$((64 * 1024 * 1024))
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

have_curl=1
if ! command -v curl >/dev/null; then
    echo "httpsbench: curl is missing (Debian package curl, not installed by scripts/install-deps); timing httpfetch alone" >&2
    have_curl=0
fi

bash "$root/crypto/cipherlink/tools/make_test_certs.sh" "$work/certs" >/dev/null
head -c "$size" /dev/urandom >"$work/data"
printf 'line HTTP/1.1 200 OK\nline Content-Length: %d\nline\nfile %s\n' "$size" "$work/data" >"$work/script"
"$build/bin/httppeer" --port-file "$work/port" --timeout 120 --tls-identity "$work/certs/server-id.pem" \
    "$work/script" &
peer_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
[ -s "$work/port" ] || { echo "httpsbench: peer did not start" >&2; exit 1; }
url="https://localhost:$(cat "$work/port")/data"

# Prints the MB/s of one run of the command.
rate() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v bytes="$size" -v ns=$((end - start)) 'BEGIN { printf "%.1f", bytes / 1e6 / (ns / 1e9) }'
}

ours=$(rate "$build/bin/httpfetch" --ca "$work/certs/ca.pem" -o /dev/null "$url")
if [ "$have_curl" = 1 ]; then
    theirs=$(rate curl -s --cacert "$work/certs/ca.pem" -o /dev/null "$url")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
    echo "https: httpfetch $ours MB/s, curl $theirs MB/s, ratio $ratio"
else
    echo "https: httpfetch $ours MB/s"
fi
