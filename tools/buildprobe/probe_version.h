#ifndef PROBE_VERSION_H
#define PROBE_VERSION_H
// buildprobe's version-block reader: every problem becomes a message.
#include "probe_sink.h"
#include "utils/ut_version_block.h"

// Reads the block of the regular file at path (links followed) into block;
// false after a message to err (open or read failure, no block, malformed).
bool probe_read_version_block(a_probe_sink* err, const char* path, a_version_block* block);

#endif
