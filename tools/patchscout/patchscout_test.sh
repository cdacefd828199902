#!/bin/bash
# End-to-end checks of patchscout on install trees made here: the request of
# a tree with the built files, exit codes, directory forms and file modes.
#   patchscout_test.sh PATCHSCOUT LIBWORKCORE_R UTPROBE
set -uo pipefail
tool=$1
workcore=$2
utprobe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
service="http://updates.veltrix.example/update_checker/updateservice"

# The ELF class byte tells the tree's word size.
bits=$(( $(od -An -tu1 -j4 -N1 "$tool" | tr -d ' ') == 1 ? 32 : 64 ))
libdir=lib$bits

# make_tree DIR: the tree's own runtime library and a diagnostics program
# (a built program with its version block) plus a documentation version.
make_tree() {
    mkdir -p "$1/$libdir" "$1/bin" "$1/doc" "$1/support"
    cp "$workcore" "$1/$libdir/libworkcore_r.so"
    cp "$utprobe" "$1/bin/buildprobe"
    echo version=12.0.1.3000 >"$1/doc/version.txt"
}

make_tree "$work/p"
touch "$work/p/support/upzq64.html"
(umask 022; "$tool" "$work/p") || fail "status of a normal run"
block() { grep -a -o "$1=[0-9]*" "$workcore" | head -n 1 | cut -d= -f2; }
version=$(block VERSION_MAJOR).$(block VERSION_MINOR).$(block VERSION_PATCH).$(block BUILD_NUMBER)
if [ "$bits" = 64 ]; then os1=LINUX_X64; first="&os1=$os1&p2=dg&os2=LINUX_X86"; else first="&os1=LINUX_X86&p2=dg"; fi
want="GetUpdates=$service?vendor1=Plexwork&p1=rt&v1=$version$first&p3=dc&v3=12.0.1.3000&bitness=$bits"
[ "$(grep '^GetUpdates=' "$work/p/installed.ini")" = "$want" ] || fail "request: $(grep '^GetUpdates=' "$work/p/installed.ini") wanted $want"
grep -qx "CheckYesNo=${want#GetUpdates=}&confirm=true" "$work/p/installed.ini" || fail "CheckYesNo"
[ "$(stat -c %a "$work/p/installed.ini" "$work/p/support/upzq64.html" "$work/p/support/de" "$work/p/support/de/updchk.html" | tr '\n' ' ')" = "644 600 755 644 " ] \
    || fail "modes under umask 022"
iconv -f GB2312 -t UTF-8 "$work/p/support/zh/updchk.html" | grep -q '更新服务' || fail "Chinese page"
iconv -f SHIFT_JIS -t UTF-8 "$work/p/support/ja/updchk.html" >/dev/null || fail "Japanese page"
grep -q 'name="p1" value="rt"' "$work/p/support/upzq64.html" || fail "hidden fields in the English page"

# No directory: 255 and nothing at all.
(cd "$work" && "$tool" -zk; echo "status=$?") >"$work/out" 2>&1
[ "$(cat "$work/out")" = "status=255" ] || fail "without a directory: $(cat "$work/out")"

# Trailing '/' or not, and a relative directory from its parent.
mkdir -p "$work/a" "$work/b" "$work/home"
"$tool" "$work/a"; "$tool" "$work/b/"
[ -f "$work/a/installed.ini" ] && [ -f "$work/b/installed.ini" ] || fail "directory with and without '/'"
mkdir -p "$work/parent/rel"
(cd "$work/parent" && HOME="$work/home" "$tool" rel) || fail "relative directory status"
[ -f "$work/parent/rel/installed.ini" ] || fail "relative directory: installed.ini not in rel/"
[ -z "$(ls -A "$work/home")" ] || fail "relative directory wrote under HOME"

# installed.ini that cannot be created: complete pages without fields.
mkdir -p "$work/d/installed.ini"
make_tree "$work/d"
"$tool" "$work/d" || fail "status with installed.ini a directory"
page="$work/d/support/en/updchk.html"
grep -q '</HTML>' "$page" && ! grep -q 'type="hidden"' "$page" || fail "page without fields"

# umask 077: private files and directories; a linked page stays untouched.
mkdir -p "$work/m/support/fr"
echo target >"$work/m/target"
ln -s ../../target "$work/m/support/fr/upzq32.html"
echo old >"$work/m/support/upzqdoc.html"
chmod 644 "$work/m/support/upzqdoc.html"
(umask 077; "$tool" "$work/m") || fail "status under umask 077"
[ "$(stat -c %a "$work/m/installed.ini" "$work/m/support/de" "$work/m/support/de/updchk.html" "$work/m/support/upzqdoc.html" | tr '\n' ' ')" = "600 700 600 600 " ] \
    || fail "modes under umask 077"
[ "$(cat "$work/m/target")" = target ] && [ -L "$work/m/support/fr/upzq32.html" ] || fail "a linked page was followed"

# An install directory too long for the buffer: 255, nothing written.
long=$work/$(printf 'x%.0s' $(seq 250))
for _ in $(seq 16); do long=$long/$(printf 'y%.0s' $(seq 250)); done
"$tool" "$long"; [ $? -eq 255 ] || fail "a too long directory"

[ "$failures" -eq 0 ] || exit 1
echo "patchscout checks passed"
