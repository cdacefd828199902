#!/usr/bin/env bash
# Times cloudtool's parse of a generated feed of about 67 MB against a bare
# SAX pass with the same reader settings and against xmllint.
#   cloud/client/tools/xml-bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build="${1:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
feed="$work/feed.xml"

python3 - "$feed" <<'PY'
import sys
entries, properties = 100000, 10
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
echo "feed: $(du -m "$feed" | cut -f1) MB"

measure() {
    local label="$1"
    shift
    local report
    report="$( { /usr/bin/time -f "%e s %M KB" "$@" > /dev/null; } 2>&1 | tail -1)"
    printf '%-14s %s\n' "$label" "$report"
}
measure cloudtool "$build/bin/cloudtool" parse --quiet --content-type application/atom+xml "$feed"
measure xmlsax-bench "$build/bin/xmlsax-bench" "$feed"
if command -v xmllint > /dev/null; then
    measure xmllint xmllint --stream --noout "$feed"
fi
