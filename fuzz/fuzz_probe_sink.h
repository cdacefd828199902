// A buildprobe sink that appends everything to a string, for the targets
// that look at what a sink was given.
#ifndef VX_FUZZ_PROBE_SINK_H
#define VX_FUZZ_PROBE_SINK_H

#include <string>

#include "probe_sink.h"

struct a_fuzz_string_sink {
    a_probe_sink sink;
    std::string* text;
};

// Closing the sink frees it; the string stays.
inline a_probe_sink* fuzz_string_sink_new(std::string* text)
{
    a_fuzz_string_sink* s = new a_fuzz_string_sink;
    s->sink = {s, [](a_probe_sink* sink) { delete (a_fuzz_string_sink*)sink->state; },
               [](a_probe_sink* sink, int c) { ((a_fuzz_string_sink*)sink->state)->text->push_back((char)c); },
               [](a_probe_sink* sink, const char* bytes, size_t n) {
                   ((a_fuzz_string_sink*)sink->state)->text->append(bytes, n);
               },
               [](a_probe_sink* sink, const char* t) { ((a_fuzz_string_sink*)sink->state)->text->append(t); }};
    s->text = text;
    return &s->sink;
}

#endif
