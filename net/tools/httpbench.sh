#!/bin/bash
# Throughput of httpfetch against curl over loopback: a 256 MiB body served
# by httppeer, once delimited by the close and once by Content-Length.
# usage: net/tools/httpbench.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
size=$((256 * 1024 * 1024))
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
    echo "httpbench: curl is missing (Debian package curl, not installed by scripts/install-deps); timing httpfetch alone" >&2
    have_curl=0
fi

head -c "$size" /dev/urandom >"$work/data"

start_peer() {
    printf '%b' "$1" >"$work/script"
    rm -f "$work/port"
    "$build/bin/httppeer" --port-file "$work/port" --timeout 120 "$work/script" &
    peer_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/port" ] && break
        sleep 0.05
    done
    [ -s "$work/port" ] || { echo "httpbench: peer did not start" >&2; exit 1; }
    url="http://127.0.0.1:$(cat "$work/port")/data"
}

stop_peer() {
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
    peer_pid=
}

# Prints the MB/s of one run of the command.
rate() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v bytes="$size" -v ns=$((end - start)) 'BEGIN { printf "%.1f", bytes / 1e6 / (ns / 1e9) }'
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
