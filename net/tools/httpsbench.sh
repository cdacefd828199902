#!/bin/bash
# Throughput of httpfetch against curl over TLS on loopback: a 64 MiB body
# served by httppeer --tls-identity with test identities made on the spot.
# usage: net/tools/httpsbench.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
size=$((64 * 1024 * 1024))
# shellcheck source=net/tools/http_scripts.sh
. "$(dirname "$0")/http_scripts.sh"

have_curl=1
curl_present httpsbench || have_curl=0

bash "$root/crypto/cipherlink/tools/make_test_certs.sh" "$work/certs" >/dev/null
head -c "$size" /dev/urandom >"$work/data"
printf 'line HTTP/1.1 200 OK\nline Content-Length: %d\nline\nfile %s\n' "$size" "$work/data" >"$work/script"
launch_peer "$build/bin/httppeer" --timeout 120 --tls-identity "$work/certs/server-id.pem" \
    "$work/script" || { echo "httpsbench: peer did not start" >&2; exit 1; }
url="https://localhost:$(cat "$work/port")/data"

ours=$(rate "$build/bin/httpfetch" --ca "$work/certs/ca.pem" -o /dev/null "$url")
if [ "$have_curl" = 1 ]; then
    theirs=$(rate curl -s --cacert "$work/certs/ca.pem" -o /dev/null "$url")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
    echo "https: httpfetch $ours MB/s, curl $theirs MB/s, ratio $ratio"
else
    echo "https: httpfetch $ours MB/s"
fi
