#!/bin/bash
# Download rate of `cloudtool download` (and of `cloudcmd download`, when it
# is built) beside curl's for one BENCH_MIB (256) MiB staging file served by
# the loopback stand-in, over HTTP and over HTTPS: whole processes in turn,
# each copy compared with the file. Not run by CTest.
# usage: cloud/client/tools/download-bench.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/../../.." && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$root/scripts/bench-lib.sh"
cloudtool=$build/bin/cloudtool
cloudcmd=$build/bin/cloudcmd
service=$root/platform/cloudservice
size=$((bench_mib * 1048576))
input=$(bench_input_label "$size")
[ -x "$cloudtool" ] || { echo "download-bench: $cloudtool is not built" >&2; exit 1; }
# Memory-backed when there is room for the file and two copies.
bench_workdir $((4 * size))
pid=
stop_standin() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
    fi
}
bench_at_exit stop_standin

mkdir -p "$work/staging/S1"
bench_random "$work/staging/S1/big.bin" "$size"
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

cloudtool_run() { "$cloudtool" --port "$port" "${tool_options[@]}" download "$path" "$work/a.bin"; }
cloudcmd_run() {
    "$cloudcmd" -q -cc "Host=127.0.0.1:$port;UID=u;PWD=p$encryption" download "$path" "$work/a.bin"
}
curl_run() {
    curl -s --fail --cacert "$work/certs/ca.pem" -H 'Host: 127.0.0.1' \
        --request-target "$scheme://127.0.0.1$path" -o "$work/b.bin" "$scheme://127.0.0.1:$port/"
}

# row LABEL OURS: one row of OURS beside curl; both copies must equal the file.
row() {
    BENCH_RESET='rm -f "$work/$bench_side.bin"' bench_pair "$2" curl_run
    local equal=no
    cmp -s "$work/a.bin" "$work/staging/S1/big.bin" && cmp -s "$work/b.bin" "$work/staging/S1/big.bin" &&
        equal=yes
    bench_row "$1" "$input" "$size" "$ours" "$theirs" "$equal"
}

# bench SCHEME ENCRYPTION [CLOUDTOOL OPTIONS]: cloudtool and cloudcmd (with
# ENCRYPTION in its connection string) beside curl.
bench() {
    scheme=$1 encryption=$2
    shift 2
    tool_options=("$@")
    row "download $scheme (cloudtool) / curl" cloudtool_run
    if [ -x "$cloudcmd" ]; then
        row "download $scheme (cloudcmd) / curl" cloudcmd_run
    fi
}

start_standin
bench http ""
stop_standin

start_standin --tls "$work/certs/server.pem" "$work/certs/server.key"
bench https ";ENC=TLS(trusted_certificates=$work/certs/ca.pem)" --https --cert "$work/certs/ca.pem"
stop_standin
bench_status
