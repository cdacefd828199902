#!/bin/bash
# Throughput of httpfetch against curl over loopback: a 256 MiB body served
# by httppeer, once delimited by the close and once by Content-Length.
# usage: net/tools/httpbench.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
size=$((256 * 1024 * 1024))
# shellcheck source=net/tools/http_scripts.sh
. "$(dirname "$0")/http_scripts.sh"

have_curl=1
curl_present httpbench || have_curl=0

head -c "$size" /dev/urandom >"$work/data"

start_peer() {
    printf '%b' "$1" >"$work/script"
    launch_peer "$build/bin/httppeer" --timeout 120 "$work/script" ||
        { echo "httpbench: peer did not start" >&2; exit 1; }
    url="http://127.0.0.1:$(cat "$work/port")/data"
}

for mode in close length; do
    head_lines='line HTTP/1.1 200 OK\n'
    if [ "$mode" = length ]; then
        head_lines+="line Content-Length: $size\n"
    fi
    start_peer "${head_lines}line\nfile $work/data\n"
    ours=$(rate "$build/bin/httpfetch" -o /dev/null "$url")
    if [ "$have_curl" = 1 ]; then
        theirs=$(rate curl -s -o /dev/null "$url")
        ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
        echo "$mode: httpfetch $ours MB/s, curl $theirs MB/s, ratio $ratio"
    else
        echo "$mode: httpfetch $ours MB/s"
    fi
    stop_peer
done
