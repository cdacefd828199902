#!/usr/bin/env bash
# End-to-end checks of ticpack: usage errors, bad input, keys and -C.
set -u
ticpack=$1
tictool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
check() {  # description expected actual
    if [[ "$2" != "$3" ]]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        failures=$((failures + 1))
    fi
}

mkdir -p src/bin src/lib
printf '#!/bin/sh\n' >src/bin/tool
head -c 9000 /dev/urandom >src/lib/a.so
ln -s a.so src/lib/link
printf 'bin/tool;base;base;0;0;0\nlib/a.so;base;;0;0;0\nlib/link;base;;0;0;0\n' >list

# Usage errors: exit 2, usage on stderr, nothing written.
while IFS='|' read -r name args; do
    rm -f out.tic
    # shellcheck disable=SC2086
    "$ticpack" $args >stdout 2>stderr
    check "$name exit" 2 "$?"
    check "$name stdout" "" "$(cat stdout)"
    check "$name usage" 1 "$(grep -c '^usage: ticpack' stderr)"
    check "$name output" no "$([[ -e out.tic ]] && echo yes || echo no)"
done <<'CASES'
no -o|-t list src
no -t|-o out.tic src
no path|-o out.tic -t list
unknown option|-o out.tic -t list -x src
repeated option|-o out.tic -o out.tic -t list src
class of one|-o out.tic -t list -c G src
class of three|-o out.tic -t list -c GAX src
odd hex key|-o out.tic -t list -K 123 src
non-hex key|-o out.tic -t list -K zz src
key of 65 bytes|-o out.tic -t list -K 000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000 src
key and -n|-o out.tic -t list -K 00 -n src
tic names the list|-o list -t list src
tic names the list by another path|-o ./list -t list src
CASES

# A bad list: its message, exit 1.
printf 'a;b;c\n' >bad
"$ticpack" -o out.tic -t bad src 2>stderr
check "bad list exit" 1 "$?"
check "bad list message" "load: invalid entry found: a" "$(cat stderr)"

"$ticpack" -o q.tic -t list nothere 2>stderr
check "nothere exit" 1 "$?"
check "nothere message" "File not in toc: nothere" "$(head -1 stderr)"

"$ticpack" -o out.tic -t list -C nodir bin 2>stderr
check "bad -C exit" 1 "$?"
check "bad -C message" "ticpack: cannot change to nodir" "$(cat stderr)"

# Silent success with -C and relative -o and -t; -v lists the files.
"$ticpack" -C src -c GA -o out.tic -t list bin lib >stdout 2>stderr
check "pack exit" 0 "$?"
check "pack output" "" "$(cat stdout stderr)"
check "validate builtin" 0 "$("$tictool" validate out.tic builtin)"
"$ticpack" -v -C src -o v.tic -t list bin lib >stdout
check "verbose" "Compressing bin/tool
Compressing lib/a.so
Compressing lib/link" "$(cat stdout)"
check "cat" "$(cat src/lib/a.so | md5sum)" "$("$tictool" cat out.tic lib/a.so builtin | md5sum)"

"$ticpack" -C src -K 00112233 -o k.tic -t list bin lib
check "-K against builtin" "1" "$("$tictool" validate k.tic builtin >/dev/null; echo $?)"
check "-K against its key" "0" "$("$tictool" validate k.tic 00112233)"
"$ticpack" -C src -n -o n.tic -t list bin lib
check "-n against none" "0" "$("$tictool" validate n.tic -)"

exit $((failures > 0))
