/*
 * Keeps a five-word running checksum over report bytes, once as a sink that adds the digest line
 * at close and once as a checker that reads a report back. The checker splits its input into lines
 * and moves through check_state as it meets the start, end and digest lines. It digests from the
 * start line through the end line, so the sink has to be fed exactly those bytes for the two to
 * agree.
 */
#include "probe_digest.h"

#include <cstdlib>
#include <cstring>

#include "probe_text_table.h"
#include "utils/etc/ut_bounded.h"

namespace {

struct a_digest_sink {
    a_probe_sink sink;
    a_probe_sink* data;
    a_probe_sink* line;
    a_report_digest digest;
};

void digest_put_char(a_probe_sink* sink, int c)
{
    a_digest_sink* s = (a_digest_sink*)sink->state;
    if (s->data != nullptr)
        s->data->put_char(s->data, c);
    unsigned char byte = (unsigned char)c;
    probe_digest_update(&s->digest, &byte, 1);
}

void digest_write(a_probe_sink* sink, const char* bytes, size_t length)
{
    a_digest_sink* s = (a_digest_sink*)sink->state;
    if (s->data != nullptr)
        s->data->write(s->data, bytes, length);
    probe_digest_update(&s->digest, bytes, length);
}

void digest_put_text(a_probe_sink* sink, const char* text)
{
    a_digest_sink* s = (a_digest_sink*)sink->state;
    if (s->data != nullptr)
        s->data->put_text(s->data, text);
    probe_digest_update(&s->digest, text, strlen(text));
}

void digest_close(a_probe_sink* sink)
{
    a_digest_sink* s = (a_digest_sink*)sink->state;
    // The digest is final only when no more bytes can come, so its line is written here. The line
    // sink must therefore still be open when this one is closed.
    if (s->line != nullptr) {
        char line[probe_digest_line_size];
        probe_digest_line(&s->digest, line);
        s->line->put_text(s->line, line);
    }
    free(s);
}

// Line collection of the check: the first bytes of a line and its length.
const size_t held_size = 127;

// kept stops at 127 while length counts on, so line_is cannot take an overlong line for a text
// equal to its first 127 bytes. 127 is also the most that probe_digest_line can put in its
// 128-byte buffer before the terminator.
struct a_check_line {
    char held[held_size];
    size_t kept;
    size_t length;
};

bool line_is(const a_check_line* line, const char* text)
{
    size_t n = strlen(text);
    return line->length == n && line->kept == n && memcmp(line->held, text, n) == 0;
}

// Looks at the kept bytes alone, so a label is found on an overlong line too.
bool line_starts_with(const a_check_line* line, const char* text)
{
    size_t n = strlen(text);
    return line->kept >= n && memcmp(line->held, text, n) == 0;
}

// The order matters: the first three values index the missing table in probe_verify_report.
enum check_state { before_start, inside, after_end, checked };

// The digest line read in after_end against the one computed.
void compare_digest(const char* name, const a_check_line* line, const a_report_digest* digest, a_probe_sink* out)
{
    char expected[probe_digest_line_size];
    probe_digest_line(digest, expected);
    if (line_is(line, expected)) {
        probe_printf(out, probe_text(PT_VERIFIED), name);
        return;
    }
    probe_printf(out, probe_text(PT_CHANGED), name);
    // The computed line follows '=' and brings its own newline; the line that was read follows
    // '>'.
    probe_printf(out, "=%s>", expected);
    out->write(out, line->held, line->kept);
    // The held bytes lack a newline when the line was cut at 127 bytes or the input ended without
    // one.
    if (line->kept == 0 || line->held[line->kept - 1] != '\n')
        out->put_char(out, '\n');
}

check_state end_of_line(const char* name, const a_check_line* line, check_state state, a_report_digest* digest,
                        a_probe_sink* out)
{
    if (state == before_start && line_is(line, probe_text(PT_START_LINE))) {
        // The start line was read before the state became inside, so its bytes enter the digest
        // here. The end line needs no such step, as its bytes were digested while they were read.
        probe_digest_update(digest, line->held, line->kept);
        return inside;
    }
    if (state == inside && line_is(line, probe_text(PT_END_LINE)))
        return after_end;
    if (state == after_end && line_starts_with(line, probe_text(PT_DIGEST_LABEL))) {
        compare_digest(name, line, digest, out);
        return checked;
    }
    return state;
}

uint32_t rotate_left(uint32_t value, int bits)
{
    return value << bits | value >> (32 - bits);
}

}  // namespace

void probe_digest_init(a_report_digest* digest)
{
    memcpy(digest->w, probe_digest_start, sizeof digest->w);
}

void probe_digest_update(a_report_digest* digest, const void* bytes, size_t length)
{
    const unsigned char* p = (const unsigned char*)bytes;
    uint32_t* w = digest->w;
    for (size_t i = 0; i < length; ++i) {
        uint32_t b = p[i];
        // For "ab" and a newline, w[0] grows by 97 + 98 + 10 = 205 and w[4] by 1 + 1 + 0x10000.
        // Those two sums ignore the order of bytes; the rotations of w[1] and of the 64-bit pair
        // w[2], w[3] make it count. A change to any step here makes existing reports fail the
        // check.
        w[0] += b;
        w[1] = rotate_left(w[1], probe_digest_rotate_w1) ^ b;
        uint64_t pair = (uint64_t)w[2] << 32 | w[3];
        pair = pair << probe_digest_rotate_w23 | pair >> (64 - probe_digest_rotate_w23);
        w[2] = (uint32_t)(pair >> 32);
        w[3] = (uint32_t)pair ^ b;
        w[4] += b == '\n' ? probe_digest_line_step : probe_digest_byte_step;
    }
}

void probe_digest_line(const a_report_digest* digest, char line[probe_digest_line_size])
{
    const uint32_t* w = digest->w;
    ut_snprintf(line, probe_digest_line_size, "%s%.8x.%.8x.%.8x.%.8x.%.8x\n", probe_text(PT_DIGEST_LABEL),
                (unsigned)w[0], (unsigned)w[1], (unsigned)w[2], (unsigned)w[3], (unsigned)w[4]);
}

a_probe_sink* probe_digest_sink_new(a_probe_sink* data, a_probe_sink* line)
{
    a_digest_sink* s = (a_digest_sink*)probe_allocate(sizeof(a_digest_sink));
    if (s == nullptr)
        return nullptr;
    s->sink = {s, digest_close, digest_put_char, digest_write, digest_put_text};
    s->data = data;
    s->line = line;
    probe_digest_init(&s->digest);
    return &s->sink;
}

void probe_verify_report(const char* name, a_probe_reader* reader, a_probe_sink* out)
{
    a_report_digest digest;
    probe_digest_init(&digest);
    check_state state = before_start;
    a_check_line line = {};
    int c;
    // Reading stops after the first digest line compared, so later input is ignored and one call
    // gives one result.
    while (state != checked && (c = probe_reader_get_char(reader)) != -1) {
        unsigned char byte = (unsigned char)c;
        if (state == inside)
            probe_digest_update(&digest, &byte, 1);
        if (line.kept < held_size)
            line.held[line.kept++] = (char)byte;
        ++line.length;
        if (byte == '\n') {
            state = end_of_line(name, &line, state, &digest, out);
            line = {};
        }
    }
    // A last line without a newline is judged too. A digest line cut off there cannot equal the
    // expected one, which ends in a newline, and is reported as changed.
    if (state != checked && line.length > 0)
        state = end_of_line(name, &line, state, &digest, out);
    static const probe_text_id missing[] = {PT_NO_START, PT_NO_END, PT_NO_DIGEST};
    if (state != checked)
        probe_printf(out, probe_text(missing[state]), name);
    probe_reader_close(reader);
}
