#ifndef PROBE_SCAN_H
#define PROBE_SCAN_H
// The install scan: one report on an installation tree.
#include <cstdint>

#include "probe_sink.h"
#include "utils/ut_syscall.h"
#include "utils/ut_version_block.h"

enum { probe_max_records = 256, probe_max_path = 2048 };

struct a_probe_file_record {
    char* path;  // display path
    int64_t size;
    uint64_t device;
    uint64_t inode;
    a_version_block* version;
};

struct a_probe_scan {
    a_probe_sink* main;  // digests everything it passes on
    a_probe_sink* programs;
    a_probe_sink* libraries;
    a_probe_sink* others;
    bool list;
    bool list_all;
    bool dump;
    int count;
    a_probe_file_record records[probe_max_records];
};

// Walks the directory at path: lists every entry in sink (or its section),
// reports programs and libraries, enters subdirectories from depth 0.
void probe_scan_directory(a_probe_scan* scan, a_probe_sink* sink, const char* path, const char* prefix, int depth,
                          bool special, const char* search);
// Frees the records and their blocks.
void probe_scan_free_records(a_probe_scan* scan);

// The whole report to out: the banner line (unless null), then the part
// covered by the digest and the digest line. The exit status.
int probe_run_scan(a_probe_sink* out, const char* banner, const char* root, bool list, bool list_all, bool dump);

#endif
