#!/usr/bin/env bash
# Times "i18nprobe sort C" (case-insensitive, stable) next to the same work
# by "LC_ALL=C sort -f -s --parallel=1" on 1 M lines (about 31 MB) of
# generated ASCII words; outputs compared.
#   bench_sort.sh [path/to/i18nprobe]
set -euo pipefail

probe="${1:-build/bin/i18nprobe}"
# shellcheck source=utils/locale/tools/bench_common.sh
. "$(dirname "$0")/bench_common.sh"

# Four or five words per line of mixed-case letters.
make_input 12345 "a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P Q R S T U V W X Y Z" \
    1000000 4 2
sort_row "sort C (i18nprobe) / sort -f -s" "$probe" sort C -- env LC_ALL=C sort -f -s --parallel=1
bench_status
