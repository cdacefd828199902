/*
 * Implements the slow paths that byte streams share, and the concrete streams built on them:
 * buffers over another stream, fixed-memory ends and counters. The inline helpers serve a request
 * from the window when they can; otherwise the buffered read and write use up that window and call
 * fill or flush to renew it until the request is met or the stream closes. Closing a buffered
 * stream nulls its window, so later requests find it empty and reach the closed check. Wrapping
 * streams keep a plain pointer to their inner stream, and the output buffer and the buffered
 * counters still use it in their destructors. The last part compares streams and reads multibyte
 * characters.
 */
#include "utils/ut_stream.h"

#include <cstdint>

namespace {

constexpr uint32_t skip_scratch_size = 4096;
constexpr uint32_t copy_scratch_size = 4096;
constexpr uint32_t copy_all_scratch_size = 1024;

// Largest slice handed to one write, so that its count fits the result.
constexpr size_t max_write_slice = INT32_MAX;

// Compares in size_t before narrowing, so a window too long for 32 bits yields wanted and not a
// truncated length.
uint32_t smaller(size_t available, uint32_t wanted) {
    return available < wanted ? uint32_t(available) : wanted;
}

}  // namespace

// ---- UTIStream ----

UTIStream::~UTIStream() = default;

// Reads the bytes and throws them away, as there is no window to step over. With 10 bytes left,
// skip(20) returns 10 and closes the stream, because a read that delivers nothing is taken as the
// end.
uint32_t UTIStream::skip(uint32_t n) {
    if (n == 0 || closed) {
        return 0;
    }
    uint8_t scratch[skip_scratch_size];
    uint32_t remaining = n;
    while (remaining != 0 && !closed) {
        uint32_t got = ut_stream_read(this, scratch, smaller(skip_scratch_size, remaining));
        if (got == 0) {
            close();
            break;
        }
        remaining -= got;
    }
    return n - remaining;
}

void UTIStream::copy_to(UTOStream* out, uint32_t n) {
    if (closed || n == 0) {
        return;
    }
    // An unlimited copy never lowers remaining, so it stays at 0xFFFFFFFF and the copy can run
    // past 4 GiB.
    const bool unlimited = n == UT_STREAM_NO_LIMIT;
    uint8_t scratch[copy_scratch_size];
    uint32_t remaining = n;
    while (!out->closed) {
        uint32_t got = ut_stream_read(this, scratch, smaller(copy_scratch_size, remaining));
        if (got == 0) {
            close();
            return;
        }
        int32_t accepted = ut_stream_write(out, scratch, got);
        if (accepted < 0) {
            return;
        }
        if (!unlimited) {
            remaining -= uint32_t(accepted);
        }
        if (closed || remaining == 0) {
            return;
        }
    }
}

int UTIStream::copy_all_to(UTBufferedOStream* out) {
    uint8_t scratch[copy_all_scratch_size];
    for (;;) {
        if (closed) {
            return closed;
        }
        if (out->closed) {
            return out->closed;
        }
        // A buffered output lends its own window as the read target, which saves the copy through
        // scratch.
        if (out->buffered) {
            if (out->cur == out->limit) {
                // The flush may close out and null its window, so the loop starts over and checks
                // both closed flags before cur is used again.
                out->flush();
                continue;
            }
            uint32_t room = smaller(size_t(out->limit - out->cur), UINT32_MAX);
            uint32_t got = ut_stream_read(this, out->cur, room);
            if (got == 0) {
                close();
            }
            out->cur += got;
        } else {
            uint32_t got = ut_stream_read(this, scratch, copy_all_scratch_size);
            if (got == 0) {
                close();
            } else {
                out->write(scratch, got);
            }
        }
    }
}

void UTIStream::close() {
    closed = 1;
}

int UTIStream::error() {
    return 0;
}

// ---- UTBufferedIStream ----

UTBufferedIStream::~UTBufferedIStream() = default;

uint32_t UTBufferedIStream::read(void* buf, uint32_t n) {
    uint8_t* to = static_cast<uint8_t*>(buf);
    // A request for 0 bytes ends here even on a closed stream, where ut_stream_copy_bytes keeps
    // the null window away from memcpy.
    if (size_t(end - cur) >= n) {
        ut_stream_copy_bytes(to, cur, n);
        cur += n;
        return n;
    }
    if (closed) {
        return 0;
    }
    uint32_t remaining = n;
    for (;;) {
        size_t available = size_t(end - cur);
        if (available != 0) {
            if (available >= remaining) {
                memcpy(to, cur, remaining);
                cur += remaining;
                return n;
            }
            memcpy(to, cur, available);
            to += available;
            remaining -= uint32_t(available);
            // The window must be marked as used up before fill, because a buffered counter's fill
            // counts the bytes up to cur and hands cur to its inner stream.
            cur = end;
        }
        fill();
        // Only closing ends the loop early, so a count below n means the stream has closed. With 2
        // bytes left, a request for 10 copies 2, closes in fill and returns 2.
        if (closed) {
            return n - remaining;
        }
    }
}

// Unlike read, this may return fewer than n bytes while the stream is still open: it fills only
// while the window is empty.
uint32_t UTBufferedIStream::read_some(void* buf, uint32_t n) {
    while (cur == end) {
        if (closed || n == 0) {
            return 0;
        }
        fill();
    }
    uint32_t count = smaller(size_t(end - cur), n);
    ut_stream_copy_bytes(buf, cur, count);
    cur += count;
    return count;
}

// Moves cur without copying. With 4-byte windows and none loaded yet, skip(9) uses up two windows
// and stops one byte into the third.
uint32_t UTBufferedIStream::skip(uint32_t n) {
    uint32_t remaining = n;
    while (remaining != 0) {
        size_t available = size_t(end - cur);
        if (available >= remaining) {
            cur += remaining;
            return n;
        }
        remaining -= uint32_t(available);
        cur = end;
        if (closed) {
            break;
        }
        fill();
        if (closed) {
            break;
        }
    }
    return n - remaining;
}

void UTBufferedIStream::copy_to(UTOStream* out, uint32_t n) {
    const bool unlimited = n == UT_STREAM_NO_LIMIT;
    uint32_t remaining = n;
    while (!closed && remaining != 0) {
        size_t available = size_t(end - cur);
        if (available != 0) {
            uint32_t slice = smaller(available < max_write_slice ? available : max_write_slice, remaining);
            int32_t accepted = ut_stream_write(out, cur, slice);
            // A write that takes nothing could never make progress.
            if (accepted <= 0) {
                return;
            }
            // Moving only by the accepted count leaves the bytes that out did not take readable in
            // this stream.
            cur += accepted;
            if (!unlimited) {
                remaining -= uint32_t(accepted);
            }
            if (out->closed) {
                return;
            }
        }
        // Filling only while more is wanted keeps a limited copy from drawing on the source after
        // its last byte.
        if (cur == end && remaining != 0) {
            fill();
        }
    }
}

void UTBufferedIStream::close() {
    closed = 1;
    cur = nullptr;
    end = nullptr;
}

// ---- UTOStream ----

UTOStream::~UTOStream() = default;

void UTOStream::close() {
    closed = 1;
}

// ---- UTBufferedOStream ----

UTBufferedOStream::~UTBufferedOStream() = default;

// Fills the window completely, flushes and repeats until the rest fits with room to spare. Thirty
// bytes into an empty 8-byte window flush three times (24 bytes) and leave 6 pending. Bytes count
// as accepted once they are in the window.
int32_t UTBufferedOStream::write(const void* data, uint32_t n) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    // An exact fit is taken without a flush; the inline path tests with < and sends that case
    // here.
    if (size_t(limit - cur) >= n) {
        ut_stream_copy_bytes(cur, from, n);
        cur += n;
        return int32_t(n);
    }
    if (closed || n == 0) {
        return 0;
    }
    uint32_t remaining = n;
    for (;;) {
        size_t room = size_t(limit - cur);
        if (room != 0) {
            if (remaining < room) {
                memcpy(cur, from, remaining);
                cur += remaining;
                return int32_t(n);
            }
            memcpy(cur, from, room);
            from += room;
            remaining -= uint32_t(room);
            cur = limit;
        }
        flush();
        // A flush that closes the stream gives a short count: 10 bytes offered to 7 free ones
        // return 7.
        if (closed || remaining == 0) {
            return int32_t(n - remaining);
        }
    }
}

void UTBufferedOStream::close() {
    closed = 1;
    cur = nullptr;
    limit = nullptr;
}

// ---- UTIStreamBuffer ----

UTIStreamBuffer::~UTIStreamBuffer() = default;

void UTIStreamBuffer::fill() {
    uint32_t got = ut_stream_read(inner, start, size);
    if (got == 0) {
        close();
        return;
    }
    cur = start;
    // The inner stream may deliver fewer than size bytes, so the window ends at what arrived and
    // not at the end of the buffer.
    end = start + got;
}

// ---- UTOStreamBuffer ----

UTOStreamBuffer::~UTOStreamBuffer() {
    // Bytes still in the window reach the inner stream here. After close cur is null, so nothing
    // is written twice.
    write_pending();
}

void UTOStreamBuffer::write_pending() {
    if (cur != nullptr && cur != start) {
        ut_stream_write(inner, start, uint32_t(cur - start));
        cur = start;
    }
}

void UTOStreamBuffer::close() {
    if (!closed) {
        write_pending();
    }
    UTBufferedOStream::close();
}

void UTOStreamBuffer::flush() {
    write_pending();
    if (inner->closed) {
        UTBufferedOStream::close();
        return;
    }
    cur = start;
    limit = start + size;
}

// ---- UTBufIStream ----

UTBufIStream::~UTBufIStream() = default;

// The window covered all the data from the start, so a request for more means the end.
void UTBufIStream::fill() {
    close();
}

// ---- UTBufOStream ----

UTBufOStream::~UTBufOStream() = default;

void UTBufOStream::close() {
    // The length must be saved before the base close nulls cur, and the check keeps a second close
    // from overwriting it.
    if (cur != nullptr) {
        length_at_close = uint32_t(cur - start);
    }
    UTBufferedOStream::close();
}

void UTBufOStream::flush() {
    close();
}

// ---- UTStrOStream ----

UTStrOStream::UTStrOStream(char* buffer, uint32_t n) {
    if (n == 0 || buffer == nullptr) {
        closed = 1;
        return;
    }
    cur = reinterpret_cast<uint8_t*>(buffer);
    // The last byte stays outside the window for the terminator: n = 8 leaves room for 7
    // characters, n = 1 for none.
    limit = cur + n - 1;
}

UTStrOStream::~UTStrOStream() {
    if (!closed) {
        *cur = 0;
    }
}

void UTStrOStream::close() {
    // A full window arrives here with cur == limit, the byte the constructor set aside. After the
    // first close cur is null and must not be written through.
    if (!closed) {
        *cur = 0;
    }
    UTBufferedOStream::close();
}

void UTStrOStream::flush() {
    close();
}

// ---- UTIStreamCounter / UTOStreamCounter ----

namespace {

// Adds the bytes one call moved through counter and closes it once its inner
// stream is closed.
template <typename Stream>
void count_call(Stream& counter, const Stream& inner, uint32_t& total, uint32_t moved) {
    total += moved;
    if (inner.closed) {
        counter.close();
    }
}

// The window a buffered counter borrows: input ends at end, output at limit;
// the inner stream renews it with fill or flush.
const uint8_t*& window_end(UTBufferedIStream& stream) {
    return stream.end;
}

uint8_t*& window_end(UTBufferedOStream& stream) {
    return stream.limit;
}

void renew_window(UTBufferedIStream& stream) {
    stream.fill();
}

void renew_window(UTBufferedOStream& stream) {
    stream.flush();
}

// Counts the bytes used of the borrowed window since mark and gives the
// position back to the inner stream while it is open.
template <typename Stream, typename Position>
void hand_back_window(Stream& counter, Stream& inner, Position& mark, uint32_t& total) {
    if (counter.cur == nullptr) {
        return;
    }
    total += uint32_t(counter.cur - mark);
    // Moving mark along means that a repeated hand-back adds 0.
    mark = counter.cur;
    // A closed inner stream has a null window, and giving it a cur again would leave it without a
    // matching end.
    if (!inner.closed) {
        inner.cur = counter.cur;
    }
}

// Has the inner stream renew its window and borrows the new one, or closes
// counter once the inner stream is closed.
template <typename Stream, typename Position>
void borrow_renewed_window(Stream& counter, Stream& inner, Position& mark) {
    // The caller must hand back first, since the inner stream renews from its own cur:
    // UTOStreamBuffer::flush sends the bytes up to there.
    if (!inner.closed) {
        renew_window(inner);
    }
    if (inner.closed) {
        // The qualified call bypasses the counter's own close, which would hand back once more.
        counter.Stream::close();
        return;
    }
    counter.cur = inner.cur;
    window_end(counter) = window_end(inner);
    mark = counter.cur;
}

}  // namespace

UTIStreamCounter::~UTIStreamCounter() = default;

uint32_t UTIStreamCounter::read(void* buf, uint32_t n) {
    uint32_t got = inner->read(buf, n);
    // The template argument is spelled out because *this and *inner differ in type and deduction
    // would fail.
    count_call<UTIStream>(*this, *inner, total, got);
    return got;
}

UTOStreamCounter::~UTOStreamCounter() = default;

int32_t UTOStreamCounter::write(const void* data, uint32_t n) {
    int32_t accepted = inner->write(data, n);
    // A result of -1 must not be added to the total as a huge unsigned number.
    count_call<UTOStream>(*this, *inner, total, accepted > 0 ? uint32_t(accepted) : 0);
    return accepted;
}

// ---- UTBufferedIStreamCounter ----

UTBufferedIStreamCounter::UTBufferedIStreamCounter(UTBufferedIStream* inner_stream)
    : UTBufferedIStream(inner_stream->cur, inner_stream->end), inner(inner_stream), mark(inner_stream->cur) {
    closed = inner_stream->closed;
}

UTBufferedIStreamCounter::~UTBufferedIStreamCounter() {
    hand_back();
}

void UTBufferedIStreamCounter::hand_back() {
    hand_back_window<UTBufferedIStream>(*this, *inner, mark, total);
}

void UTBufferedIStreamCounter::close() {
    // Must precede the base close, which nulls the cur being counted. The inner stream itself
    // stays open.
    hand_back();
    UTBufferedIStream::close();
}

void UTBufferedIStreamCounter::fill() {
    hand_back();
    borrow_renewed_window<UTBufferedIStream>(*this, *inner, mark);
}

// ---- UTBufferedOStreamCounter ----

UTBufferedOStreamCounter::UTBufferedOStreamCounter(UTBufferedOStream* inner_stream)
    : UTBufferedOStream(inner_stream->cur, inner_stream->limit), inner(inner_stream), mark(inner_stream->cur) {
    closed = inner_stream->closed;
}

UTBufferedOStreamCounter::~UTBufferedOStreamCounter() {
    // Without this the inner stream would not learn of the bytes placed in its window and would
    // write over them.
    hand_back();
}

void UTBufferedOStreamCounter::hand_back() {
    hand_back_window<UTBufferedOStream>(*this, *inner, mark, total);
}

void UTBufferedOStreamCounter::close() {
    hand_back();
    UTBufferedOStream::close();
}

void UTBufferedOStreamCounter::flush() {
    hand_back();
    borrow_renewed_window<UTBufferedOStream>(*this, *inner, mark);
}

// ---- Comparison and characters ----

namespace {

constexpr uint32_t compare_scratch_size = 1024;

int sign_of(long long value) {
    return (value > 0) - (value < 0);
}

// Reads until n bytes arrived or the stream ended, so that a short read
// never passes for a difference.
uint32_t read_fully(UTIStream* in, uint8_t* buf, uint32_t n) {
    uint32_t got = 0;
    while (got < n) {
        uint32_t part = ut_stream_read(in, buf + got, n - got);
        if (part == 0) {
            break;
        }
        got += part;
    }
    return got;
}

}  // namespace

int ut_stream_compare(UTIStream* a, UTIStream* b) {
    if (a->buffered && b->buffered) {
        return ut_stream_compare_buffered(static_cast<UTBufferedIStream*>(a), static_cast<UTBufferedIStream*>(b));
    }
    uint8_t bytes_a[compare_scratch_size];
    uint8_t bytes_b[compare_scratch_size];
    uint32_t chunk = 16;
    int result;
    uint32_t got_a;
    uint32_t got_b;
    do {
        got_a = read_fully(a, bytes_a, chunk);
        got_b = read_fully(b, bytes_b, chunk);
        uint32_t common = got_a < got_b ? got_a : got_b;
        result = sign_of(memcmp(bytes_a, bytes_b, common));
        if (result == 0) {
            // When the common bytes match, the stream that delivered less has ended and sorts
            // lower. The signed 64-bit operands keep the subtraction from wrapping.
            result = sign_of((long long)got_a - (long long)got_b);
        }
        // The chunk grows 16, 32 and so on up to 1024, the size of both scratch arrays, so an
        // early difference costs little reading.
        if (chunk <= 1023) {
            chunk *= 2;
        }
    } while (result == 0 && (got_a != 0 || got_b != 0));
    return result;
}

// Compares the overlap of the two windows in place, so they need not line up: with 3 and 5 bytes,
// 3 are compared and b keeps 2 for a's next window.
int ut_stream_compare_buffered(UTBufferedIStream* a, UTBufferedIStream* b) {
    int result = 0;
    size_t common;
    do {
        if (a->cur == a->end && !a->closed) {
            a->fill();
        }
        if (b->cur == b->end && !b->closed) {
            b->fill();
        }
        size_t length_a = size_t(a->end - a->cur);
        size_t length_b = size_t(b->end - b->cur);
        common = length_a < length_b ? length_a : length_b;
        if (common != 0) {
            result = sign_of(memcmp(a->cur, b->cur, common));
            if (result != 0) {
                return result;
            }
            a->cur += common;
            b->cur += common;
        }
        // A closed stream has length 0 here, so the one with bytes left is greater. If both are at
        // 0 the result stays 0 and common ends the loop.
        if (a->closed || b->closed) {
            result = (length_a > length_b) - (length_a < length_b);
        }
    } while (result == 0 && common != 0);
    return result;
}

int ut_stream_read_char(UTIStream* in, a_stream_char* ch) {
    uint8_t lead;
    if (ut_stream_read_byte(in, &lead) == 0) {
        ch->bytes[0] = 0;
        ch->count = 0;
        ch->state = 0;
        ch->trail_count = 0;
        return in->closed;
    }
    ch->bytes[0] = lead;
    ch->count = 1;
    ch->state = 3;
    // The mask limits the count to 3, so the lead and its trail bytes fit in bytes[4].
    ch->trail_count = ch->byte_classes[lead] & 3;
    for (uint8_t i = 0; i < ch->trail_count; ++i) {
        if (ut_stream_read_byte(in, &ch->bytes[ch->count]) == 0) {
            break;
        }
        ++ch->count;
    }
    return in->closed;
}
