#!/usr/bin/env bash
# Times cloudtool's parse of a generated Atom feed of about BENCH_XML_MB (100)
# MB beside xmllint --noout (which builds a tree too), whole processes in
# turn, with the median peak memory of each as a multiple of the document.
# A bare SAX pass with the cloud client's reader settings (xmlsax-bench)
# shows the library's own share. Every parse must accept the feed.
#   cloud/client/tools/xml-bench.sh [BUILD_DIR]   (default build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../../scripts/bench-lib.sh"
megabytes=${BENCH_XML_MB:-100}
bench_workdir
feed="$work/feed.xml"

/usr/bin/python3 - "$feed" "$((1220 * megabytes))" <<'PY'
import sys
entries, properties = int(sys.argv[2]), 10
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
input=$(bench_input_label "$bytes")

cloudtool() { "${bench_measure[@]}" "$build/bin/cloudtool" parse --quiet --content-type application/atom+xml "$feed"; }
xmlsax() { "${bench_measure[@]}" "$build/bin/xmlsax-bench" "$feed"; }
xmllint() { "${bench_measure[@]}" /usr/bin/xmllint --noout "$feed"; }

# row LABEL OURS: one row beside xmllint, with both peaks in the note.
# bench_pair fails unless every parse succeeded: "yes" means both accepted it.
row() {
    BENCH_PEAK=1 bench_pair "$2" xmllint
    bench_row "$1" "$input" "$bytes" "$ours" "$theirs" yes \
        "$(awk -v a="$ours_peak" -v b="$theirs_peak" -v n="$bytes" \
            'BEGIN { printf "peak %.2fx the document (xmllint %.2fx)", a * 1024 / n, b * 1024 / n }')"
}

row "XML parse (cloudtool) / xmllint" cloudtool
row "SAX pass (xmlsax-bench) / xmllint" xmlsax
