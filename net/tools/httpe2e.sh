#!/bin/bash
# End-to-end cases of httpfetch against httppeer on loopback.
# usage: httpe2e.sh BIN_DIR CASE
set -euo pipefail

bin=$1
case_name=$2
# shellcheck source=net/tools/http_scripts.sh
. "$(dirname "$0")/http_scripts.sh"

# Starts the peer on the script given on stdin; sets $url.
start_peer() {
    cat >"$work/script"
    launch_peer "$bin/httppeer" --log "$work/log" --timeout 20 "$work/script" || fail "peer did not start"
    url="http://127.0.0.1:$(cat "$work/port")"
}

case "$case_name" in
length)
    start_peer <<'SCRIPT'
line HTTP/1.1 200 OK
line Content-Length: 5
line
send hello
hold
SCRIPT
    fetch -t 5000 "$url/a"
    expect_status 0
    expect_file "$work/out" "hello"
    ;;
head-lines)
    start_peer <<'SCRIPT'
line HTTP/1.1 404 Not Found
line Content-Type: text/plain
line X-Test:   one two  
line
send gone
SCRIPT
    fetch -i -o "$work/body" "$url/missing"
    expect_status 0
    expect_file "$work/err" "HTTP 404\nContent-Type: text/plain\nX-Test: one two\n\n"
    expect_file "$work/body" "gone"
    ;;
cut-body)
    start_peer <<'SCRIPT'
line HTTP/1.1 200 OK
line Content-Length: 10
line
send abc
SCRIPT
    fetch "$url/"
    expect_status 6
    expect_file "$work/out" "abc"
    expect_file "$work/err" "httpfetch: error 6\n"
    ;;
bad-urls)
    for bad in 'http://127.0.0.1:65536/' 'http://127.0.0.1' 'http://[::1/x' 'ftp://127.0.0.1/'; do
        fetch "$bad"
        expect_status 3
    done
    ;;
chunked-post)
    start_peer <<'SCRIPT'
line HTTP/1.1 201 Created
line Transfer-Encoding: chunked
line
send 3\r\nabc\r\n
split
send 0\r\n\r\n
SCRIPT
    fetch -X POST -H 'X-Token: 7' -P 'q=a b' --chunked -d hello "$url/up"
    expect_status 0
    expect_file "$work/out" "abc"
    expect_file "$work/log" "POST http://127.0.0.1/up?q=a%20b HTTP/1.1\r\nX-Token: 7\r\nContent-encoding: chunked\r\nHost: 127.0.0.1\r\nTransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
    ;;
usage)
    for args in "-X FETCH http://127.0.0.1/" "-t" "-t x http://127.0.0.1/" "http://a/ http://b/" ""; do
        # shellcheck disable=SC2086
        fetch $args
        expect_status 64
    done
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
