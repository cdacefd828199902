/*
 * Implements output sinks over a stream and over memory, and a small printf that works on either.
 * A sink is a set of function pointers whose state points back to the structure holding it; its
 * close function frees that structure, so a sink must not be used afterwards. A buffer sink
 * collects text in linked chunks and passes it downstream only on closing, so the downstream sink
 * must outlive it. Formatting breaks a text into literal parts and single conversions, and hands
 * each on as it is produced.
 */
#include "probe_sink.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "utils/etc/ut_bounded.h"
#include "utils/ut_syscall.h"

namespace {

void* allocate_zeroed(size_t size)
{
    return calloc(1, size);
}

struct a_file_sink {
    a_probe_sink sink;
    FILE* stream;
    bool owned;
};

// A stream that is not owned is only flushed, so that the caller can go on using it. With a null
// stream the sink simply drops what is written to it.
void file_close(a_probe_sink* sink)
{
    a_file_sink* s = (a_file_sink*)sink->state;
    if (s->stream != nullptr) {
        if (s->owned)
            fclose(s->stream);
        else
            fflush(s->stream);
    }
    free(s);
}

void file_put_char(a_probe_sink* sink, int c)
{
    a_file_sink* s = (a_file_sink*)sink->state;
    if (s->stream != nullptr)
        putc(c, s->stream);
}

void file_write(a_probe_sink* sink, const char* bytes, size_t length)
{
    a_file_sink* s = (a_file_sink*)sink->state;
    if (s->stream != nullptr && length > 0)
        fwrite(bytes, 1, length, s->stream);
}

void file_put_text(a_probe_sink* sink, const char* text)
{
    a_file_sink* s = (a_file_sink*)sink->state;
    if (s->stream != nullptr)
        fputs(text, s->stream);
}

const size_t chunk_room = 4088;

struct a_sink_chunk {
    a_sink_chunk* next;
    size_t used;
    char data[chunk_room];
};

// Chunks are filled and kept in writing order. Both pointers are null until the first byte
// arrives, so an unused section costs no chunk.
struct a_buffer_sink {
    a_probe_sink sink;
    a_sink_chunk* first;
    a_sink_chunk* last;
    a_probe_sink* downstream;
};

void buffer_write(a_probe_sink* sink, const char* bytes, size_t length)
{
    a_buffer_sink* s = (a_buffer_sink*)sink->state;
    while (length > 0) {
        // A new chunk is needed at the start or when the last is full. Writing 5000 bytes to an
        // empty sink puts 4088 in the first chunk and 912 in a second.
        if (s->last == nullptr || s->last->used == chunk_room) {
            a_sink_chunk* chunk = (a_sink_chunk*)malloc(sizeof(a_sink_chunk));
            if (chunk == nullptr)
                return;  // out of memory: the rest of the section is lost
            chunk->next = nullptr;
            chunk->used = 0;
            if (s->last != nullptr)
                s->last->next = chunk;
            else
                s->first = chunk;
            s->last = chunk;
        }
        size_t n = chunk_room - s->last->used;
        if (n > length)
            n = length;
        memcpy(s->last->data + s->last->used, bytes, n);
        s->last->used += n;
        bytes += n;
        length -= n;
    }
}

void buffer_close(a_probe_sink* sink)
{
    a_buffer_sink* s = (a_buffer_sink*)sink->state;
    a_sink_chunk* chunk = s->first;
    while (chunk != nullptr) {
        // The link is read before the chunk holding it is freed.
        a_sink_chunk* next = chunk->next;
        s->downstream->write(s->downstream, chunk->data, chunk->used);
        free(chunk);
        chunk = next;
    }
    free(s);
}

// Holds one formatted conversion at a time, which is passed on before the next overwrites it. It
// is shared by all callers, so formatting must stay on one thread.
char line_buffer[4096];

// Writes `count` blanks.
void pad(a_probe_sink* sink, long count)
{
    for (; count > 0; --count)
        sink->put_char(sink, ' ');
}

}  // namespace

// A replacement must return zeroed memory that free accepts: probe_buffer_sink_new leaves its
// chunk pointers unset and relies on finding them null.
void* (*probe_allocate)(size_t size) = allocate_zeroed;

// With the next function, lets a sink supply only write and derive the other two output operations
// from it.
void probe_put_char_by_write(a_probe_sink* sink, int c)
{
    char byte = (char)c;
    sink->write(sink, &byte, 1);
}

void probe_put_text_by_write(a_probe_sink* sink, const char* text)
{
    sink->write(sink, text, strlen(text));
}

a_probe_sink* probe_file_sink_new(FILE* stream, bool owned)
{
    a_file_sink* s = (a_file_sink*)probe_allocate(sizeof(a_file_sink));
    if (s == nullptr)
        return nullptr;
    s->sink = {s, file_close, file_put_char, file_write, file_put_text};
    s->stream = stream;
    s->owned = owned;
    return &s->sink;
}

a_probe_sink* probe_file_sink_open(const char* path)
{
    FILE* stream = ut_fopen(path, "wb");
    if (stream == nullptr)
        return nullptr;
    // The sink takes over the stream only if it is created; otherwise the stream must be closed
    // here.
    a_probe_sink* sink = probe_file_sink_new(stream, true);
    if (sink == nullptr)
        fclose(stream);
    return sink;
}

a_probe_sink* probe_buffer_sink_new(a_probe_sink* downstream)
{
    a_buffer_sink* s = (a_buffer_sink*)probe_allocate(sizeof(a_buffer_sink));
    if (s == nullptr)
        return nullptr;
    s->sink = {s, buffer_close, probe_put_char_by_write, buffer_write, probe_put_text_by_write};
    s->downstream = downstream;
    return &s->sink;
}

void probe_vprintf(a_probe_sink* sink, const char* format, va_list args)
{
    const char* p = format;
    while (*p != '\0') {
        const char* percent = strchr(p, '%');
        size_t literal = percent != nullptr ? (size_t)(percent - p) : strlen(p);
        if (literal > 0)
            sink->write(sink, p, literal);
        if (percent == nullptr)
            return;
        // One conversion: copied into spec, formatted on its own.
        char spec[24];
        // The limits on n keep spec within its 24 bytes: at most 20 after the precision, 22 after
        // two l's, 23 with the conversion, and the last for the null.
        size_t n = 0;
        const char* s = percent;
        spec[n++] = *s++;
        bool left = false;
        long width = 0;
        while (*s != '\0' && strchr("-+ #0", *s) != nullptr && n < 8) {
            left = left || *s == '-';
            spec[n++] = *s++;
        }
        while (isdigit((unsigned char)*s) && n < 14) {
            width = width * 10 + (*s - '0');
            spec[n++] = *s++;
        }
        if (*s == '.') {
            spec[n++] = *s++;
            while (isdigit((unsigned char)*s) && n < 20)
                spec[n++] = *s++;
        }
        int longs = 0;
        while (*s == 'l' && longs < 2) {
            ++longs;
            spec[n++] = *s++;
        }
        char conversion = *s;
        if (conversion == '\0')
            return;
        spec[n++] = conversion;
        spec[n] = '\0';
        p = s + 1;
        switch (conversion) {
        // Strings are padded by hand instead of going through line_buffer, so their length is not
        // limited by it. For "%-15s" a text of 4 characters is followed by 11 blanks; a text
        // longer than the width gives pad a negative count, which writes nothing.
        case 's': {
            const char* text = va_arg(args, const char*);
            long length = (long)strlen(text);
            if (!left)
                pad(sink, width - length);
            sink->put_text(sink, text);
            if (left)
                pad(sink, width - length);
            continue;
        }
        case 'c':
            ut_snprintf(line_buffer, sizeof line_buffer, spec, va_arg(args, int));
            break;
        case 'd':
        case 'i':
            // The number of l's selects the type taken from args. It must match what the caller
            // passed, or this and later arguments are misread; hence the casts to long long at
            // calls using %lld.
            if (longs == 2)
                ut_snprintf(line_buffer, sizeof line_buffer, spec, va_arg(args, long long));
            else if (longs == 1)
                ut_snprintf(line_buffer, sizeof line_buffer, spec, va_arg(args, long));
            else
                ut_snprintf(line_buffer, sizeof line_buffer, spec, va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
            if (longs == 2)
                ut_snprintf(line_buffer, sizeof line_buffer, spec, va_arg(args, unsigned long long));
            else if (longs == 1)
                ut_snprintf(line_buffer, sizeof line_buffer, spec, va_arg(args, unsigned long));
            else
                ut_snprintf(line_buffer, sizeof line_buffer, spec, va_arg(args, unsigned));
            break;
        case '%':
            sink->put_char(sink, '%');
            continue;
        default:
            // The type of the argument is unknown, so later ones could not be found either; the
            // rest of the format is dropped.
            return;  // not a conversion this program uses
        }
        sink->put_text(sink, line_buffer);
    }
}

void probe_printf(a_probe_sink* sink, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    probe_vprintf(sink, format, args);
    va_end(args);
}
