#ifndef PROBE_REPORT_H
#define PROBE_REPORT_H
// The per-file version report.
#include "probe_sink.h"
#include "utils/ut_version_block.h"

// The value of key (case ignored); null when it is absent or cleared.
const char* probe_block_value(const a_version_block* block, const char* key);

// Prints the report forms of one block: the requested key (key, or the
// EXTENSIONS value when only dump is set), the key listing (list, list_all:
// with the hidden key), the one-line summary, the EXTENSIONS dump. A null
// name (install scan) leaves the file name out.
void probe_print_file_report(a_probe_sink* sink, const char* name, const a_version_block* block,
                             const char* key, bool list, bool list_all, bool dump);

#endif
