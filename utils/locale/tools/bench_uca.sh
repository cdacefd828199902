#!/usr/bin/env bash
# Times "i18nprobe sort 'UCA{Accent=Respect}' UTF-8" next to a multi-level
# locale sort, "LC_ALL=en_US.UTF-8 sort --parallel=1" (the locale compiled
# with localedef into a private LOCPATH when it is not installed), on 100,000
# lines of mixed Latin UTF-8 words; outputs compared. The words of a line run
# together: the locale ignores spaces at the first level, the collation here
# does not.
#   bench_uca.sh BUILD_DIR
set -euo pipefail

build="${1:?usage: bench_uca.sh BUILD_DIR}"
probe="$build/bin/i18nprobe"
# shellcheck source=utils/locale/tools/bench_common.sh
. "$(dirname "$0")/bench_common.sh"

locale_env=(env LC_ALL=en_US.UTF-8)
if ! locale -a 2>/dev/null | grep -q -i -x 'en_US\.utf-\?8'; then
    localedef -i en_US -f UTF-8 "$work/en_US.UTF-8" >/dev/null 2>&1 ||
        { bench_skip "sort UCA (i18nprobe) / sort en_US" "localedef cannot compile en_US.UTF-8"; exit 0; }
    locale_env+=("LOCPATH=$work")
fi

# Three to six words per line, some of the letters accented.
make_input 4711 "a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P Q R S T U V W X Y Z é è ê à â ç ô û ü ö ä ß É Ü Ö ñ" \
    100000 3 4 ""
sort_row "sort UCA (i18nprobe) / sort en_US" "$probe" sort 'UCA{Accent=Respect}' UTF-8 -- \
    "${locale_env[@]}" sort --parallel=1
bench_status
