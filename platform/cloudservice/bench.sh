#!/usr/bin/env bash
# Download rate of the cloud-service stand-in for one 512 MiB staging file, over HTTP
# (sendfile) and over HTTPS. Everything lives in a temporary directory.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work=$(mktemp -d)
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/staging/S1"
head -c $((512 * 1024 * 1024)) /dev/urandom >"$work/staging/S1/big.bin"
"$here/make-certs.sh" "$work/certs" >/dev/null
target=/nimbra/StagingDirectories\(S1\)/filename\(big.bin\)

# rate SCHEME [stand-in options...]: bytes per second of one download
rate() {
    local scheme=$1
    shift
    rm -f "$work/port"
    /usr/bin/python3 -B "$here/cloudservice.py" --staging "$work/staging" --port-file "$work/port" \
        --idle-exit 30 "$@" &
    pid=$!
    for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
    local port
    port=$(cat "$work/port")
    curl -s -o /dev/null -w '%{speed_download}' --cacert "$work/certs/ca.pem" \
        -H 'Host: localhost' --request-target "$scheme://localhost$target" \
        "$scheme://localhost:$port/"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}

http=$(rate http)
https=$(rate https --tls "$work/certs/server.pem" "$work/certs/server.key")
awk -v a="$http" -v b="$https" 'BEGIN {
    printf "http:  %.0f MB/s\nhttps: %.0f MB/s\n", a / 1e6, b / 1e6 }'
