#ifndef PROBE_SINK_H
#define PROBE_SINK_H
// Output objects of buildprobe: every report byte and message goes through
// one, so that output can be buffered, digested or enciphered on its way.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct a_probe_sink {
    void* state;
    // Flushes, releases what the sink owns and frees the sink.
    void (*close)(a_probe_sink* sink);
    void (*put_char)(a_probe_sink* sink, int c);
    void (*write)(a_probe_sink* sink, const char* bytes, size_t length);
    void (*put_text)(a_probe_sink* sink, const char* text);
};

// Every sink record comes from here (zeroed); tests replace it to make
// allocations fail.
extern void* (*probe_allocate)(size_t size);

// Writes to stream; closes it on close when owned. A null stream discards.
a_probe_sink* probe_file_sink_new(FILE* stream, bool owned);
// The file opened with mode "wb"; null when it cannot be opened.
a_probe_sink* probe_file_sink_open(const char* path);
// Holds everything in 4096-byte chunks; close writes them to downstream in
// order (downstream stays open).
a_probe_sink* probe_buffer_sink_new(a_probe_sink* downstream);

// put_char and put_text of kinds that do all their work in write.
void probe_put_char_by_write(a_probe_sink* sink, int c);
void probe_put_text_by_write(a_probe_sink* sink, const char* text);

inline void probe_sink_close(a_probe_sink* sink)
{
    sink->close(sink);
}

// printf-style output through one static 4096-byte line buffer; texts of
// any length are written whole, in parts. Knows %s, %c, %d, %i, %u, %x, %X
// with flags, width, precision and l/ll.
void probe_printf(a_probe_sink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
void probe_vprintf(a_probe_sink* sink, const char* format, va_list args);

#endif
