/*
 * Opens or adopts a stream for reading bytes, remembering which, so that closing the reader closes
 * a stream only if it was opened here.
 */
#include "probe_reader.h"

#include <cstdlib>

#include "probe_sink.h"
#include "utils/ut_syscall.h"

a_probe_reader* probe_reader_new(const char* path, FILE* stream)
{
    bool owned = stream == nullptr;
    if (owned && (stream = ut_fopen(path, "rb")) == nullptr)
        return nullptr;
    a_probe_reader* reader = (a_probe_reader*)probe_allocate(sizeof(a_probe_reader));
    // A stream passed in stays the caller's even on failure.
    if (reader == nullptr) {
        if (owned)
            fclose(stream);
        return nullptr;
    }
    reader->stream = stream;
    reader->owned = owned;
    return reader;
}

void probe_reader_close(a_probe_reader* reader)
{
    if (reader->owned)
        fclose(reader->stream);
    free(reader);
}
