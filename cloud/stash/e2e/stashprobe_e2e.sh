#!/bin/bash
# stashprobe as a program: an archive written and read back, a table without
# a valid offset, splitting, child processes and the log.
# usage: stashprobe_e2e.sh STASHPROBE
set -uo pipefail

probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {
    local what=$1 want=$2 got=$3
    if [ "$got" != "$want" ]; then
        printf 'FAIL %s\n  want: %q\n  got:  %q\n' "$what" "$want" "$got"
        failures=$((failures + 1))
    fi
}

cd "$work" || exit 1
printf 0123456789 > stub && printf abc > f.txt
"$probe" write stub a.bin file 0 f.txt - optional gone.txt - env a PATH /opt/x cmd /bin/ls '-l /tmp'
expect "write" 0 "$?"
expect "read" 'F mode=0 offset=10 size=3 name=[f.txt] dest=-
X mode=0 offset=0 size=0 name=[gone.txt] dest=-
E flag=a name=[PATH] value=[/opt/x]
C program=[/bin/ls] args=[-l /tmp]' "$("$probe" read a.bin)"
expect "size" 141 "$(stat -c %s a.bin)"
expect "trailer" 565452585f544f43000d00000000000000 "$(tail -c 17 a.bin | od -An -tx1 | tr -d ' \n')"
expect "no log" "" "$(ls nimbrastash.log 2>/dev/null)"

{ printf xxxxxxxxVTRX_TOC; head -c 9 /dev/zero; } > z.bin
"$probe" read z.bin
expect "offset 0 exit" 1 "$?"
expect "offset 0 log" 'Failed to seek on "z.bin" file, errno=22, "Invalid argument"' "$(cat nimbrastash.log)"
rm nimbrastash.log
"$probe" read -q z.bin
expect "quiet exit" 1 "$?"
expect "quiet log" "" "$(ls nimbrastash.log 2>/dev/null)"

expect "split" '[\\srv\share]
[a"b]
[@x y]
[q"r]
count=4' "$("$probe" split '"\\srv\share" a"b @"x y" "q\"r"')"
expect "split Windows-31J" count=2 "$(env -i ZQCHARSET=Windows-31J "$probe" split "$(printf '"\225\134" b')" | tail -1)"

expect "missing program" "start=1 wait=1 code=2 errno=0" "$("$probe" spawn /nonexistent/prog 2>/dev/null)"
expect "wait 0" "start=1 wait=0 code=0 errno=11" "$("$probe" spawn -t 0 /bin/sleep 5 2>ms.txt)"
ms=$(sed -n 's/^ms=//p' ms.txt)
[ "$ms" -lt 50 ] || expect "wait 0 ms below 50" "<50" "$ms"
expect "hang-up" "start=1 wait=1 code=255 errno=0" \
    "$("$probe" shell -k hup 200 'trap "" HUP; exec sleep 30' 2>ms.txt)"
ms=$(sed -n 's/^ms=//p' ms.txt)
{ [ "$ms" -ge 1000 ] && [ "$ms" -le 1500 ]; } || expect "hang-up ms in 1000..1500" "1000..1500" "$ms"

mkdir empty && cd empty || exit 1
ln -s victim nimbrastash.log
expect "log through a link" "No content" "$("$probe" log 3 2>&1)"
expect "no victim" "" "$(ls victim 2>/dev/null)"
rm nimbrastash.log
"$probe" log 9 -b
expect "log file" 'Missing value for argument "-b"' "$(cat nimbrastash.log)"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
