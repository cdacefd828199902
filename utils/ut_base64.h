#ifndef UT_BASE64_H
#define UT_BASE64_H

#include <cstdint>

class UTBufferedIStream;
class UTBufferedOStream;

// Base64 with the standard alphabet and "=" padding.

// Encodes into out and returns the number of characters written (no NUL).
// After every line_length characters "\r\n" follows; 0 means no breaks. A
// line length that is negative or not a multiple of 4, or a text longer
// than INT32_MAX characters, gives -1 and writes nothing. out needs 4
// characters per 3 bytes (rounded up) plus 2 per line.
int ut_base64_encode(char* out, const void* data, uint32_t length, int line_length);

// Decodes length characters of text, skipping CR and LF, and returns the
// byte count, or -1 for bad input or a negative length. Groups after a
// padded group are decoded too. At most 3 * (characters other than CR and
// LF) / 4 bytes are written to out.
int ut_base64_decode(char* out, const char* text, int length);

// Encodes the whole input onto the output. A line length of 0 or above 76
// counts as 76; with line_breaks set "\r\n" follows every full line. Returns
// 1, or 0 for a line length that is negative or not a multiple of 4 and when
// the output closed before taking everything.
int ut_base64_encode_stream(UTBufferedOStream* out, UTBufferedIStream* in, int line_length, int line_breaks);

// Decodes up to the end of the input or the first padded group. *count (when
// not null) receives the bytes written. Returns 1 for a clean end, 0 for bad
// input, input that ends inside a group, or an output that closed.
int ut_base64_decode_stream(UTBufferedOStream* out, UTBufferedIStream* in, int* count);

#endif
