#!/bin/bash
# Download rate of `cloudtool download` (and of `cloudcmd download`, when it
# is built) beside curl's for one 256 MiB staging file served by the loopback
# stand-in, over HTTP and over HTTPS: three runs of each, in turn, printed in
# MB/s. Not run by CTest.
# usage: cloud/client/tools/download-bench.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
root=$(cd "$(dirname "$0")/../../.." && pwd)
cloudtool=$build/bin/cloudtool
cloudcmd=$build/bin/cloudcmd
service=$root/platform/cloudservice
size=$((256 * 1024 * 1024))
runs=3
# Memory-backed when there is room for the file and one copy.
base=/tmp
if [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((3 * size / 1024)) ]; then
    base=/dev/shm
fi
work=$(mktemp -d "$base/download-bench.XXXXXX")
pid=
stop_standin() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
    fi
}
cleanup() {
    stop_standin
    rm -rf "$work"
}
trap cleanup EXIT

[ -x "$cloudtool" ] || { echo "download-bench: $cloudtool is not built" >&2; exit 1; }
mkdir -p "$work/staging/S1"
head -c "$size" /dev/urandom >"$work/staging/S1/big.bin"
"$service/make-certs.sh" "$work/certs" >/dev/null
path='/nimbra/StagingDirectories(S1)/filename(big.bin)'

# start_standin [OPTIONS]: a stand-in serving the staging folder; sets $port.
start_standin() {
    rm -f "$work/port"
    /usr/bin/python3 -B "$service/cloudservice.py" --staging "$work/staging" --port-file "$work/port" \
        --idle-exit 60 "$@" &
    pid=$!
    for _ in $(seq 100); do
        [ -s "$work/port" ] && break
        sleep 0.1
    done
    [ -s "$work/port" ] || { echo "download-bench: the stand-in did not start" >&2; exit 1; }
    port=$(cat "$work/port")
}

# timed NAME COMMAND...: runs the command, checks the copy, prints the rate.
timed() {
    local name=$1 start end
    shift
    rm -f "$work/out.bin"
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    cmp -s "$work/out.bin" "$work/staging/S1/big.bin" || { echo "download-bench: $name: copy differs" >&2; exit 1; }
    awk -v n="$name" -v s="$size" -v a="$start" -v b="$end" \
        'BEGIN { printf "%-16s %8.1f MB/s  (%.2f s)\n", n, s / 1e6 / (b - a), b - a }'
}

# bench SCHEME ENCRYPTION [CLOUDTOOL OPTIONS]: three runs each of cloudtool,
# cloudcmd (with ENCRYPTION in its connection string) and curl.
bench() {
    local scheme=$1 encryption=$2
    shift 2
    for _ in $(seq "$runs"); do
        timed "cloudtool $scheme" "$cloudtool" --port "$port" "$@" download "$path" "$work/out.bin"
        if [ -x "$cloudcmd" ]; then
            timed "cloudcmd $scheme" "$cloudcmd" -q -cc "Host=127.0.0.1:$port;UID=u;PWD=p$encryption" \
                download "$path" "$work/out.bin"
        fi
        timed "curl $scheme" curl -s --fail --cacert "$work/certs/ca.pem" -H 'Host: 127.0.0.1' \
            --request-target "$scheme://127.0.0.1$path" -o "$work/out.bin" "$scheme://127.0.0.1:$port/"
    done
}

start_standin
bench http ""
stop_standin

start_standin --tls "$work/certs/server.pem" "$work/certs/server.key"
bench https ";ENC=TLS(trusted_certificates=$work/certs/ca.pem)" --https --cert "$work/certs/ca.pem"
stop_standin
