#ifndef PROBE_DIGEST_H
#define PROBE_DIGEST_H
// The report digest: a checksum that shows accidental change of a scan
// report. It takes no key and is no protection against deliberate change.
#include <cstddef>
#include <cstdint>

#include "probe_reader.h"
#include "probe_sink.h"

struct a_report_digest {
    uint32_t w[5];
};

// Fixed so that a report from any build checks in any other.
const uint32_t probe_digest_start[5] = {0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344, 0xa4093822};
const int probe_digest_rotate_w1 = 5;
const int probe_digest_rotate_w23 = 13;
const uint32_t probe_digest_byte_step = 0x00000001;
const uint32_t probe_digest_line_step = 0x00010000;

void probe_digest_init(a_report_digest* digest);
void probe_digest_update(a_report_digest* digest, const void* bytes, size_t length);
// The digest label, the five words as "%.8x" joined by '.', and a newline.
enum { probe_digest_line_size = 128 };
void probe_digest_line(const a_report_digest* digest, char line[probe_digest_line_size]);

// Passes every byte on to data (when not null), then digests it; close
// writes the digest line to line (when not null). Neither is closed.
a_probe_sink* probe_digest_sink_new(a_probe_sink* data, a_probe_sink* line);

// Checks the digest line of one report read from reader under name; the
// result goes to out as a message. Closes the reader.
void probe_verify_report(const char* name, a_probe_reader* reader, a_probe_sink* out);

#endif
