# shellcheck shell=bash disable=SC2154  # bin and case_name come from the caller
# Shared by the httpfetch scripts against httppeer on loopback; sourced, not
# run. Makes $work, which goes on exit together with the peer in $peer_pid.

work=$(mktemp -d)
peer_pid=

stop_peer() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
        peer_pid=
    fi
}

cleanup() {
    stop_peer
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for_port: waits up to 5 s for $work/port to be written; 1 when it is not.
wait_for_port() {
    for _ in $(seq 100); do
        [ -s "$work/port" ] && return 0
        sleep 0.05
    done
    return 1
}

# launch_peer PEER [OPTIONS]: starts PEER --port-file $work/port OPTIONS in the
# background and waits for its port; 1 when it does not come.
launch_peer() {
    local peer=$1
    shift
    rm -f "$work/port"
    "$peer" --port-file "$work/port" "$@" &
    peer_pid=$!
    wait_for_port
}

# ---- end-to-end cases: $bin, $case_name ----

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# fetch ARGS: runs httpfetch with $fetch_options and ARGS; sets $status,
# output in $work/out and $work/err.
fetch_options=()
fetch() {
    status=0
    "$bin/httpfetch" "${fetch_options[@]}" "$@" >"$work/out" 2>"$work/err" || status=$?
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit $status, expected $1; stderr: $(cat "$work/err")"
}

# expect_file FILE TEXT: FILE holds exactly TEXT (printf %b escapes).
expect_file() {
    printf "%b" "$2" >"$work/expected"
    cmp -s "$work/expected" "$1" || fail "$1 differs: $(od -c "$1" | head -5)"
}
