#!/usr/bin/env bash
# Times "i18nprobe sort 'UCA{Accent=Respect}' UTF-8" next to
# "LC_ALL=C.UTF-8 sort --parallel=1" on 100,000 lines of mixed Latin UTF-8
# words and prints both times and their ratio (target: at most 10).
#   bench_uca.sh BUILD_DIR
set -euo pipefail

build="${1:?usage: bench_uca.sh BUILD_DIR}"
probe="$build/bin/i18nprobe"
# shellcheck source=utils/locale/tools/bench_common.sh
. "$(dirname "$0")/bench_common.sh"

# Three to six words per line, some of the letters accented.
make_input 4711 "a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P Q R S T U V W X Y Z é è ê à â ç ô û ü ö ä ß É Ü Ö ñ" \
    100000 3 4
compare "i18nprobe sort UCA" "sort" "$probe" sort 'UCA{Accent=Respect}' UTF-8 -- \
    env LC_ALL=C.UTF-8 sort --parallel=1
