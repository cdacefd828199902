#!/bin/bash
# End-to-end checks of initool: plain and hidden sections, a held lock, connection strings.
set -euo pipefail
tool=$1
hiddentool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" put "$work/a.ini" net host=h1 port=2638
printf '[net]\nhost=h1\nport=2638\n\n' | cmp - "$work/a.ini" || fail "written form"
"$tool" put --hidden "$work/h.ini" s k=v
[ "$("$hiddentool" kind "$work/h.ini")" = 2 ] || fail "hidden put is not hidden"
[ "$("$tool" get "$work/h.ini" s)" = "k=v" ] || fail "get of a hidden file"

# A put while another process holds the lock waits for it and keeps both sections.
"$tool" hold "$work/a.ini" 1000 >"$work/held" &
holder=$!
for _ in $(seq 100); do [ -s "$work/held" ] && break; sleep 0.05; done
[ "$(cat "$work/held")" = locked ] || fail "hold did not lock"
"$tool" put "$work/a.ini" t x=1
[ "$(cat "$work/held")" = $'locked\nunlocking' ] || fail "the put ended before the lock was released"
wait "$holder" || fail "hold failed"
[ "$("$tool" names "$work/a.ini")" = $'net\nt' ] || fail "sections after the held lock"
"$tool" remove "$work/a.ini" t
[ "$("$tool" names "$work/a.ini")" = net ] || fail "remove"

set +e
"$tool" get "$work/a.ini" none >/dev/null; [ $? -eq 1 ] || fail "get of a missing section"
set -e
[ "$("$tool" connect 'UID=dba;PWD=secret;LTO=10;CBSIZE=100000')" = \
  'UID=dba;PWD=********;CBSIZE=16000;LTO=30' ] || fail "keyword form"
[ "$("$tool" connect 'dba,sql,/data/demo.db')" = \
  'UID=dba;PWD=********;DBF=/data/demo.db;ServerName=demo' ] || fail "positional form"
set +e
env -u ZQDIR "$tool" connect 'UID=a;Bogus=1' >"$work/out" 2>"$work/err"; [ $? -eq 5 ] || fail "exit of an unknown keyword"
set -e
[ ! -s "$work/out" ] || fail "output on an error"
grep -qx 'initool: Unknown connection parameter: Bogus' "$work/err" || fail "message of an unknown keyword"
echo ok
