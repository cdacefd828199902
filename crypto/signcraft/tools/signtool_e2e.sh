#!/usr/bin/env bash
# End-to-end runs of signtool against libsigncraft_r.
#   signtool_e2e.sh SIGNTOOL LIB CASE OTHER_SIGNTOOL OTHER_LIB
# CASE: round-trip | changed-file | encrypt-decrypt | small-step | cross.
# Exit 77 (skipped) when the cross case finds no other tree.
set -uo pipefail

if [[ $# -ne 5 ]]; then
    echo "usage: signtool_e2e.sh SIGNTOOL LIB CASE OTHER_SIGNTOOL OTHER_LIB" >&2
    exit 2
fi
tool=$1 lib=$2 case=$3 other_tool=$4 other_lib=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect RC OUTPUT TOOL LIB ARGS...: runs one command and checks both.
expect() {
    local want_rc=$1 want=$2 run_tool=$3 run_lib=$4
    shift 4
    local out rc
    out=$("$run_tool" "$run_lib" "$@" 2>&1)
    rc=$?
    [[ $rc -eq $want_rc ]] || fail "$* gave exit $rc, not $want_rc: $out"
    [[ $out == $want ]] || fail "$* printed '$out', not '$want'"
}

head -c 100 /dev/urandom > data.bin
printf 'the text that is signed\n' > text.txt

case $case in
round-trip)
    expect 0 "genkey public=* private=*" "$tool" "$lib" genkey 112 pub.pem priv.pem
    expect 0 "sign length=128" "$tool" "$lib" sign priv.pem text.txt sig.bin
    expect 0 "verify result=1" "$tool" "$lib" verify pub.pem text.txt sig.bin
    ;;
changed-file)
    expect 0 "genkey public=* private=*" "$tool" "$lib" genkey 112 pub.pem priv.pem
    expect 0 "sign length=128" "$tool" "$lib" sign priv.pem text.txt sig.bin
    printf 'the text that is signeD\n' > text.txt
    expect 1 "verify result=0" "$tool" "$lib" verify pub.pem text.txt sig.bin
    ;;
encrypt-decrypt)
    expect 0 "genkey public=* private=*" "$tool" "$lib" genkey 112 pub.pem priv.pem
    expect 0 "encrypt length=128" "$tool" "$lib" encrypt pub.pem data.bin data.enc
    expect 0 "decrypt length=100" "$tool" "$lib" decrypt priv.pem data.enc data.out
    cmp -s data.bin data.out || fail "decrypted data differs"
    ;;
small-step)
    expect 1 "genkey public=0 private=0" "$tool" "$lib" genkey 47 a b
    [[ ! -e a && ! -e b ]] || fail "genkey 47 left files"
    [[ -z $(ls -A | grep -v -e data.bin -e text.txt) ]] || fail "genkey 47 left $(ls -A)"
    ;;
cross)
    if [[ ! -x $other_tool || ! -f $other_lib ]]; then
        echo "skipped: no other tree at $other_tool"
        exit 77
    fi
    expect 0 "genkey public=* private=*" "$other_tool" "$other_lib" genkey 112 other_pub.pem other_priv.pem
    expect 0 "sign length=128" "$other_tool" "$other_lib" sign other_priv.pem text.txt other.sig
    expect 0 "verify result=1" "$tool" "$lib" verify other_pub.pem text.txt other.sig
    expect 0 "genkey public=* private=*" "$tool" "$lib" genkey 112 pub.pem priv.pem
    expect 0 "sign length=128" "$tool" "$lib" sign priv.pem text.txt sig.bin
    expect 0 "verify result=1" "$other_tool" "$other_lib" verify pub.pem text.txt sig.bin
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
echo "signtool $case passed"
