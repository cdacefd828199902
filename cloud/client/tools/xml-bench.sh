#!/usr/bin/env bash
# Times cloudtool's parse of a generated Atom feed of about 100 MB beside
# xmllint --noout (which builds a tree too): RUNS runs of each in turn, the
# median wall time and peak memory of each, the ratio of their throughputs
# (above 1: cloudtool is faster) and the peak memory as a multiple of the
# document. A bare SAX pass with the cloud client's reader settings shows
# the library's own share. Both parses must succeed.
#   cloud/client/tools/xml-bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 5)
set -euo pipefail

build="${1:-build}"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
feed="$work/feed.xml"

python3 - "$feed" <<'PY'
import sys
entries, properties = 122000, 10
with open(sys.argv[1], "w") as out:
    out.write('<feed xmlns="http://www.w3.org/2005/Atom" '
              'xmlns:d="http://schemas.microsoft.com/ado/2007/08/dataservices" '
              'xmlns:m="http://schemas.microsoft.com/ado/2007/08/dataservices/metadata">\n'
              '<title>Objects</title><id>Objects</id>\n')
    for n in range(entries):
        props = "".join("<d:property_%d>value %d of entry %d</d:property_%d>" % (k, k, n, k)
                        for k in range(properties))
        out.write('<entry><id>Objects(%d)</id><title>object %d</title>'
                  '<updated>2024-05-01T10:00:00Z</updated>'
                  '<link rel="self" href="Objects(%d)"/><link rel="edit" href="Objects(%d)"/>'
                  '<category term="Nimbra.CloudObject" label="Object"/>'
                  '<content type="application/xml"><m:properties>%s</m:properties></content></entry>\n'
                  % (n, n, n, n, props))
    out.write("</feed>\n")
PY
bytes=$(stat -c %s "$feed")
echo "feed: $((bytes / 1000000)) MB"

# run NAME COMMAND...: one run; appends "seconds kilobytes" to $work/NAME.
run() {
    local name="$1"
    shift
    if ! /usr/bin/time -o "$work/last" -f "%e %M" "$@" > /dev/null; then
        echo "xml-bench: $name failed" >&2
        exit 1
    fi
    cat "$work/last" >> "$work/$name"
}

# median NAME COLUMN: the median of one column of NAME's runs.
median() {
    sort -g -k "$2" "$work/$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

for _ in $(seq "$runs"); do
    run cloudtool "$build/bin/cloudtool" parse --quiet --content-type application/atom+xml "$feed"
    run xmllint xmllint --noout "$feed"
    run xmlsax-bench "$build/bin/xmlsax-bench" "$feed"
done
for name in cloudtool xmllint xmlsax-bench; do
    awk -v n="$name" -v s="$(median "$name" 1)" -v k="$(median "$name" 2)" -v b="$bytes" \
        'BEGIN { printf "%-13s %6.2f s %8.1f MB/s  peak %7.1f MiB (%.2f x the document)\n", n, s, b / 1e6 / s, k / 1024, k * 1024 / b }'
done
awk -v a="$(median cloudtool 1)" -v b="$(median xmllint 1)" \
    'BEGIN { printf "cloudtool / xmllint throughput: %.2f\n", b / a }'
