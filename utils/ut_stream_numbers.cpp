/*
 * Formats numbers as text in a stack buffer, writes the text to a stream and returns that stream
 * so that calls can be nested.
 */
#include "utils/ut_stream.h"

#include "utils/etc/ut_convert.h"

namespace {

UTOStream* write_text(UTOStream* out, const char* text) {
    ut_stream_write(out, text, uint32_t(strlen(text)));
    return out;
}

}  // namespace

UTOStream* ut_stream_write_int(UTOStream* out, int32_t value) {
    char text[40];
    return write_text(out, ut_itoa(value, text, 10));
}

UTOStream* ut_stream_write_uint(UTOStream* out, uint32_t value) {
    char text[40];
    return write_text(out, ut_ultoa(value, text, 10));
}

UTOStream* ut_stream_write_uint64(UTOStream* out, uint64_t value) {
    char text[72];
    return write_text(out, ut_ulltoa(value, text, 10));
}

UTOStream* ut_stream_write_double(UTOStream* out, double value) {
    char text[40];
    int n = ut_double_to_text(value, text, 39);
    // A negative count must not be cast, as it would become a huge length; it writes nothing.
    ut_stream_write(out, text, uint32_t(n > 0 ? n : 0));
    return out;
}
