// Test driver of the internationalisation code: one command per run, one
// result per line on stdout, problems on stderr.

#include "utils/locale/tools/i18nprobe.h"

#include <stdio.h>

// Dispatches a single probe command to one of five command groups. main offers argv to the groups
// in turn, and the first one that answers something other than kProbeNotMine decides the exit
// code. The usage text goes to stderr, so stdout carries results only, and its return value lets
// callers report and exit in one statement.
int probe_usage()
{
    fputs("usage: i18nprobe datepart < lines of 'Y M D'\n"
          "       i18nprobe dateadd PART AMOUNT 'Y-M-D h:m:s[.us]'\n"
          "       i18nprobe datediff PART 'Y-M-D h:m:s[.us]' 'Y-M-D h:m:s[.us]'\n"
          "       i18nprobe utcoffset ['Y-M-D h:m:s']\n"
          "       i18nprobe fmt PICTURE 'Y-M-D h:m:s[.us]' [ZONE_MINUTES]\n"
          "       i18nprobe msg [-l LANG] [-o CHARSET] N [TEXT...]\n"
          "       i18nprobe res PATH N\n"
          "       i18nprobe charset NAME [MASK]\n"
          "       i18nprobe env\n"
          "       i18nprobe chars\n"
          "       i18nprobe conv SRC TGT [-stop BITS] [-in N] [-out N] [-read]\n"
          "       i18nprobe cvfmap SRC TGT\n"
          "       i18nprobe cvfcheck\n"
          "       i18nprobe sort SPEC [CHARSET]\n"
          "       i18nprobe cmp SPEC A B [CHARSET]\n"
          "       i18nprobe key SPEC TEXT [CHARSET]\n"
          "       i18nprobe case upper|lower SPEC TEXT [CHARSET]\n"
          "       i18nprobe hash SPEC TEXT [CHARSET]\n"
          "       i18nprobe tailoring [-case-only] TEXT\n"
          "       i18nprobe defcoll\n"
          "       i18nprobe icu\n",
          stderr);
    return kProbeUsageExit;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return probe_usage();
    // Groups read argv[1] without checking argc, so the test above must come first.
    int (*const groups[])(int, char **) = {probe_date_command, probe_charset_command,
                                           probe_convert_command, probe_collation_command,
                                           probe_message_command};
    for (auto group : groups) {
        const int status = group(argc, argv);
        // A group's own usage error is a real answer too: it ends the search here, so the usage
        // text is not printed a second time below.
        if (status != kProbeNotMine)
            return status;
    }
    return probe_usage();
}
