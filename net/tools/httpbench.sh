#!/bin/bash
# Throughput of httpfetch against curl over loopback: a BENCH_MIB (256) MiB
# body served by httppeer, once delimited by the close and once by
# Content-Length; whole processes in turn, copies compared with the body.
# usage: net/tools/httpbench.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=net/tools/http_scripts.sh
. "$here/http_scripts.sh"
# shellcheck source=scripts/bench-lib.sh
. "$here/../../scripts/bench-lib.sh"
bench_at_exit cleanup
command -v curl >/dev/null || { bench_skip "httpfetch / curl" "curl is missing"; exit 0; }
size=$((bench_mib * 1048576))
bench_random "$work/data" "$size"

fetch_run() { "$build/bin/httpfetch" -o "$work/a.out" "$url"; }
curl_run() { curl -s -o "$work/b.out" "$url"; }

for mode in close length; do
    head_lines='line HTTP/1.1 200 OK\n'
    if [ "$mode" = length ]; then
        head_lines+="line Content-Length: $size\n"
    fi
    printf '%b' "${head_lines}line\nfile $work/data\n" >"$work/script"
    launch_peer "$build/bin/httppeer" --timeout 120 "$work/script" ||
        { echo "httpbench: peer did not start" >&2; exit 1; }
    url="http://127.0.0.1:$(cat "$work/port")/data"
    BENCH_RESET='rm -f "$work/$bench_side.out"' bench_pair fetch_run curl_run
    equal=no
    cmp -s "$work/a.out" "$work/data" && cmp -s "$work/b.out" "$work/data" && equal=yes
    bench_row "HTTP fetch, $mode (httpfetch) / curl" "$(bench_input_label "$size")" "$size" "$ours" "$theirs" "$equal"
    stop_peer
done
bench_status
