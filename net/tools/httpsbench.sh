#!/bin/bash
# Throughput of httpfetch against curl over TLS on loopback: a BENCH_MIB
# (256) MiB body served by httppeer --tls-identity with test identities made
# on the spot; whole processes in turn, copies compared with the body.
# usage: net/tools/httpsbench.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=net/tools/http_scripts.sh
. "$here/http_scripts.sh"
# shellcheck source=scripts/bench-lib.sh
. "$root/scripts/bench-lib.sh"
bench_at_exit cleanup
command -v curl >/dev/null || { bench_skip "httpfetch https / curl" "curl is missing"; exit 0; }
size=$((bench_mib * 1048576))

bash "$root/crypto/cipherlink/tools/make_test_certs.sh" "$work/certs" >/dev/null
bench_random "$work/data" "$size"
printf 'line HTTP/1.1 200 OK\nline Content-Length: %d\nline\nfile %s\n' "$size" "$work/data" >"$work/script"
launch_peer "$build/bin/httppeer" --timeout 120 --tls-identity "$work/certs/server-id.pem" \
    "$work/script" || { echo "httpsbench: peer did not start" >&2; exit 1; }
url="https://localhost:$(cat "$work/port")/data"

fetch_run() { "$build/bin/httpfetch" --ca "$work/certs/ca.pem" -o "$work/a.out" "$url"; }
curl_run() { curl -s --cacert "$work/certs/ca.pem" -o "$work/b.out" "$url"; }
BENCH_RESET='rm -f "$work/$bench_side.out"' bench_pair fetch_run curl_run
equal=no
cmp -s "$work/a.out" "$work/data" && cmp -s "$work/b.out" "$work/data" && equal=yes
bench_row "HTTPS fetch (httpfetch) / curl" "$(bench_input_label "$size")" "$size" "$ours" "$theirs" "$equal"
bench_status
