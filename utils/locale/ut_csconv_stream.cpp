// The converting streams.
#include "utils/locale/ut_csconv_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Two adapters run text through a CharsetConverter: the output stream pushes written bytes through
// it into an inner stream, the input stream pulls inner bytes through it for a reader. The
// converter and the pivot buffer carry state from call to call, so a character cut between two
// calls is finished by the later one, and the converter has to be reset before the first byte.
// UT_CONV_OUTPUT_FULL asks for another round with fresh room. An answer of UT_CONV_INVALID or
// above stops the text, but output the converter still holds goes out before the stream closes.
constexpr size_t LOCAL_BUFFER = 512;

// Converts from the staging buffer and keeps its unconsumed bytes at its
// front; answers what the converter answered.
int convert_staged_bytes(CharsetConverterBase* held, PivotBuffer* pivot, uint8_t* raw,
                         uint32_t* raw_count, char*& dst, char* dst_end, int end_of_input,
                         size_t* consumed) {
    const char* src = reinterpret_cast<const char*>(raw);
    int answer = held->convert(pivot, &dst, dst_end, &src, src + *raw_count, end_of_input);
    *consumed = static_cast<size_t>(src - reinterpret_cast<const char*>(raw));
    // The ranges can overlap, hence memmove: with 10 staged bytes and 4 consumed, 6 bytes move
    // down by 4 and raw_count becomes 6.
    std::memmove(raw, raw + *consumed, *raw_count - *consumed);
    *raw_count -= static_cast<uint32_t>(*consumed);
    return answer;
}

// Has the converter deliver output it still holds, taking no input.
void convert_held(CharsetConverterBase* held, PivotBuffer* pivot, char*& dst, char* dst_end) {
    // Start and end of the input are the same pointer, so no byte is ever read through it; dst
    // merely supplies a valid address.
    const char* none = dst;
    // End of input stays 0, so an incomplete character is not ended here. The answer is dropped;
    // callers see from dst whether anything came out.
    held->convert(pivot, &dst, dst_end, &none, none, 0);
}

}  // namespace

CSConvOStream::CSConvOStream(CharsetConverter* converter_, UTOStream* inner_)
    : worst(0), input_total(0), output_total(0), converter(converter_), inner(inner_) {
    // The pivot starts out empty, its end at its beginning.
    pivot.end = pivot.data;
}

// Does nothing more once the stream is closed; otherwise it still uses the converter and the inner
// stream, so both must outlive this object.
CSConvOStream::~CSConvOStream() { flush(1); }

void CSConvOStream::stop(int answer) {
    char local[LOCAL_BUFFER];
    for (;;) {
        char* dst = local;
        convert_held(converter->held(), &pivot, dst, local + sizeof local);
        size_t produced = static_cast<size_t>(dst - local);
        // Held output may exceed one local buffer, so rounds go on until one yields nothing or the
        // inner stream refuses bytes.
        if (produced == 0 || !hand_over(local, produced)) break;
    }
    worst = std::max(worst, answer);
    close();
}

bool CSConvOStream::hand_over(const char* bytes, size_t n) {
    // An empty round must not look like a refusal, which would make the callers close the stream.
    if (n == 0) return true;
    int32_t accepted = ut_stream_write(inner, bytes, static_cast<uint32_t>(n));
    // A partial write still counts: 4 bytes offered and 1 accepted adds 1 to the total and answers
    // false.
    if (accepted > 0) output_total += static_cast<uint32_t>(accepted);
    return accepted == static_cast<int32_t>(n);
}

// Answers the bytes consumed, including those of an incomplete character the converter keeps;
// after a stop or a closed inner stream this can be less than n.
int32_t CSConvOStream::write(const void* data, uint32_t n) {
    if (closed || n == 0) return 0;
    const char* const start = static_cast<const char*>(data);
    const char* src = start;
    // Only a buffered inner stream may be cast to UTBufferedOStream, as write_windowed does.
    if (inner->buffered)
        write_windowed(src, start + n);
    else
        write_through_buffer(src, start + n);
    uint32_t consumed = static_cast<uint32_t>(src - start);
    input_total += consumed;
    return static_cast<int32_t>(consumed);
}

void CSConvOStream::write_windowed(const char*& src, const char* src_end) {
    UTBufferedOStream* out = static_cast<UTBufferedOStream*>(inner);
    CharsetConverterBase* held = converter->held();
    for (;;) {
        if (!out->closed && out->cur == out->limit) out->flush();
        // If flushing made no room, another round could not progress, so the stream closes instead
        // of looping.
        if (out->closed || out->cur == nullptr || out->cur == out->limit) {
            close();
            return;
        }
        char* dst = reinterpret_cast<char*>(out->cur);
        int answer = held->convert(&pivot, &dst, reinterpret_cast<char*>(out->limit), &src, src_end,
                                   0);
        size_t produced = static_cast<size_t>(reinterpret_cast<uint8_t*>(dst) - out->cur);
        // The cursor moves before the answer is examined, so that a further round or stop()
        // continues behind these bytes.
        out->cur = reinterpret_cast<uint8_t*>(dst);
        output_total += static_cast<uint32_t>(produced);
        // Goes round again even with all input taken, since the converter may hold output that did
        // not fit.
        if (answer == UT_CONV_OUTPUT_FULL) continue;
        if (answer != UT_CONV_OK) {
            stop(answer);
            return;
        }
        // The check for an empty round ends the loop when the converter can do nothing with the
        // remaining input.
        if (produced == 0 || src == src_end) return;
    }
}

void CSConvOStream::write_through_buffer(const char*& src, const char* src_end) {
    CharsetConverterBase* held = converter->held();
    char local[LOCAL_BUFFER];
    for (;;) {
        char* dst = local;
        int answer = held->convert(&pivot, &dst, local + sizeof local, &src, src_end, 0);
        size_t produced = static_cast<size_t>(dst - local);
        // Output is handed over before the answer is judged, so bytes converted ahead of a stop
        // come first.
        if (!hand_over(local, produced)) {
            close();
            return;
        }
        if (answer == UT_CONV_OUTPUT_FULL) continue;
        if (answer != UT_CONV_OK) {
            stop(answer);
            return;
        }
        if (produced == 0 || src == src_end) return;
    }
}

void CSConvOStream::flush(int close_after) {
    if (closed) return;
    CharsetConverterBase* held = converter->held();
    char local[LOCAL_BUFFER];
    for (;;) {
        char* dst = local;
        const char* src = local;
        // Empty input with end of input set makes the converter finish the text, including a
        // character left incomplete.
        int answer = held->convert(&pivot, &dst, local + sizeof local, &src, src, 1);
        size_t produced = static_cast<size_t>(dst - local);
        if (!hand_over(local, produced)) {
            close();
            return;
        }
        if (answer >= UT_CONV_INVALID) {
            stop(answer);
            return;
        }
        // A round that produced bytes may be followed by more, so only an empty successful one
        // ends the text.
        if (answer == UT_CONV_OK && produced == 0) break;
    }
    if (close_after) close();
}

CSConvIStream::CSConvIStream(CharsetConverter* converter_, UTIStream* inner_)
    : worst(0), input_total(0), output_total(0), converter(converter_), inner(inner_),
      raw_count(0), stopped(0) {
    pivot.end = pivot.data;
}

CSConvIStream::~CSConvIStream() = default;

int CSConvIStream::convert_windowed(char*& dst, char* dst_end, bool* progress) {
    UTBufferedIStream* in = static_cast<UTBufferedIStream*>(inner);
    // Refills only an empty window; bytes left over from the last conversion are used first.
    if (in->cur == in->end && !in->closed) in->fill();
    if (in->closed || in->cur == in->end) return -1;
    const char* src = reinterpret_cast<const char*>(in->cur);
    char* const dst_before = dst;
    int answer = converter->held()->convert(&pivot, &dst, dst_end, &src,
                                            reinterpret_cast<const char*>(in->end), 0);
    size_t consumed = static_cast<size_t>(reinterpret_cast<const uint8_t*>(src) - in->cur);
    // Unconsumed bytes stay in the inner window for the next call.
    in->cur = reinterpret_cast<const uint8_t*>(src);
    input_total += static_cast<uint32_t>(consumed);
    *progress = consumed != 0 || dst != dst_before;
    return answer;
}

int CSConvIStream::convert_staged(char*& dst, char* dst_end, bool* progress) {
    // A full staging buffer skips the read, which would otherwise ask for 0 bytes.
    if (raw_count < sizeof raw && !inner->closed)
        raw_count += inner->read(raw + raw_count, static_cast<uint32_t>(sizeof raw - raw_count));
    if (raw_count == 0) return -1;
    char* const dst_before = dst;
    size_t consumed = 0;
    int answer = convert_staged_bytes(converter->held(), &pivot, raw, &raw_count, dst, dst_end, 0,
                                      &consumed);
    input_total += static_cast<uint32_t>(consumed);
    *progress = consumed != 0 || dst != dst_before;
    return answer;
}

// With a buffered inner stream raw_count stays 0, so only its closing matters.
bool CSConvIStream::inner_drained() const { return inner->closed && raw_count == 0; }

bool CSConvIStream::deliver_held(char*& dst, char* dst_end) {
    while (dst < dst_end) {
        char* const dst_before = dst;
        convert_held(converter->held(), &pivot, dst, dst_end);
        if (dst == dst_before) return true;
    }
    // A full buffer cannot show whether more is held; the next read finds out.
    return false;
}

uint32_t CSConvIStream::read(void* buffer, uint32_t n) {
    if (closed || n == 0) return 0;
    char* const start = static_cast<char*>(buffer);
    char* const end = start + n;
    char* dst = start;
    // After a stop no further input is taken; reads only drain the converter.
    if (stopped) {
        bool done = deliver_held(dst, end);
        uint32_t count = static_cast<uint32_t>(dst - start);
        output_total += count;
        if (done) close();
        return count;
    }
    int answer = UT_CONV_OK;
    while (dst < end) {
        bool progress = false;
        answer = inner->buffered ? convert_windowed(dst, end, &progress)
                                 : convert_staged(dst, end, &progress);
        // Leaves on a full output, a stop, a missing input (-1) or a round that moved nothing.
        if (answer != UT_CONV_OK || !progress) break;
    }
    bool ended = false;
    if (answer >= UT_CONV_INVALID) {
        // What was converted before the stop still reaches the reader.
        worst = std::max(worst, answer);
        // Kept for later reads in case the buffer fills before the held output is out.
        stopped = 1;
        ended = deliver_held(dst, end);
    } else if (dst < end && inner_drained()) {
        // The text has ended: let the converter deliver what it holds.
        ended = true;
        for (;;) {
            char* const dst_before = dst;
            size_t consumed = 0;
            answer = convert_staged_bytes(converter->held(), &pivot, raw, &raw_count, dst, end, 1,
                                          &consumed);
            input_total += static_cast<uint32_t>(consumed);
            if (answer >= UT_CONV_INVALID) {
                worst = std::max(worst, answer);
                stopped = 1;
                ended = deliver_held(dst, end);
                break;
            }
            // More output is due, so the stream stays open and the next read resumes here.
            if (answer == UT_CONV_OUTPUT_FULL && dst == end) {
                ended = false;
                break;
            }
            if (answer == UT_CONV_OK || dst == dst_before) break;
        }
    }
    uint32_t count = static_cast<uint32_t>(dst - start);
    output_total += count;
    if (ended) close();
    return count;
}

int CharsetConverter::convert_to_stream(UTOStream* inner, uint32_t* written,
                                        CharsetTextWriter* writer, void* argument) {
    CSConvOStream stream(this, inner);
    held_converter()->reset();
    writer->write_text(&stream, argument);
    // Ending the text can add output and raise worst, so it precedes reading either.
    stream.flush(1);
    if (written != nullptr) *written = stream.output_total;
    return stream.worst;
}
