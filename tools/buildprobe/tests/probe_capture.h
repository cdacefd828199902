/*
 * Gathers sink output in a caller's string, which must outlive the sink, and sets up scratch
 * directories. The callbacks find their record through state; close deletes the record, not the
 * string.
 */
#ifndef PROBE_CAPTURE_H
#define PROBE_CAPTURE_H
// A sink that collects its bytes in a string, for the tests.
#include <cstdlib>
#include <cstring>
#include <string>

#include "probe_sink.h"
#include "probe_text_table.h"

struct a_capture_sink {
    a_probe_sink sink;
    std::string* text;
    bool* closed;
};

// closed, when given, becomes true on close, so that a test can see it happen.
inline a_probe_sink* capture_sink_new(std::string* text, bool* closed = nullptr)
{
    a_capture_sink* s = new a_capture_sink;
    s->sink.state = s;
    s->sink.close = [](a_probe_sink* sink) {
        a_capture_sink* c = (a_capture_sink*)sink->state;
        if (c->closed != nullptr)
            *c->closed = true;
        delete c;
    };
    s->sink.put_char = [](a_probe_sink* sink, int c) { ((a_capture_sink*)sink->state)->text->push_back((char)c); };
    s->sink.write = [](a_probe_sink* sink, const char* bytes, size_t n) {
        ((a_capture_sink*)sink->state)->text->append(bytes, n);
    };
    s->sink.put_text = [](a_probe_sink* sink, const char* t) { ((a_capture_sink*)sink->state)->text->append(t); };
    s->text = text;
    s->closed = closed;
    return &s->sink;
}

// A new directory under /tmp; removed by remove_temp_dir.
inline std::string make_temp_dir(const char* stem)
{
    // mkdtemp fills in the six X in place, so it needs a writable buffer; an empty result means
    // failure.
    std::string pattern = std::string("/tmp/") + stem + "_XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

inline int remove_temp_dir(const std::string& dir)
{
    // 0 when rm succeeded.
    return system(("rm -rf '" + dir + "'").c_str());
}

#endif
