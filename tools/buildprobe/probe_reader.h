#ifndef PROBE_READER_H
#define PROBE_READER_H
// Byte reader over a file opened by name or a given stream.
#include <cstdio>

struct a_probe_reader {
    FILE* stream;
    bool owned;
};

// Opens path with mode "rb" when stream is null; null (errno set) when that
// fails or nothing can be allocated.
a_probe_reader* probe_reader_new(const char* path, FILE* stream);
// The next byte, or -1 at the end.
inline int probe_reader_get_char(a_probe_reader* reader)
{
    return getc(reader->stream);
}
void probe_reader_close(a_probe_reader* reader);

#endif
