#ifndef PROBE_CIPHER_H
#define PROBE_CIPHER_H
// CAST-128 in CBC mode over a sink, keeping the output as long as the
// input: the 1 to 7 bytes after the last full block are only XORed with the
// chain. It obscures a report; it is no strong protection.
#include <cstddef>

#include "probe_sink.h"

enum { PROBE_ENCIPHER = 1, PROBE_DECIPHER = 2 };
// Key texts longer than this are cut.
enum { probe_cipher_key_max = 63 };

// The chain starts as the first 8 key bytes (zero-padded); the schedule
// uses the first 16. An owned downstream is closed with the sink.
a_probe_sink* probe_cipher_sink_new(a_probe_sink* downstream, bool owned, int mode, const char* key, size_t length);

#endif
