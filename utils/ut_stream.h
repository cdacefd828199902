#ifndef UT_STREAM_H
#define UT_STREAM_H

// Byte streams. An input stream delivers bytes until it is closed; an output
// stream accepts bytes until it is closed. Being closed is the only end and
// error signal. Buffered streams publish a window [cur, end) or [cur, limit)
// that callers use directly through the inline paths at the end of this file.
// No stream owns its inner stream or its buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>

class UTBufferedOStream;
class UTOStream;

// copy_to() with this count copies until the input ends or the output closes.
constexpr uint32_t UT_STREAM_NO_LIMIT = 0xFFFFFFFFu;

// Abstract input stream.
class UTIStream {
public:
    UTIStream() = default;
    virtual ~UTIStream();
    // Skips up to n bytes; returns the number skipped.
    virtual uint32_t skip(uint32_t n);
    // Copies up to n bytes (UT_STREAM_NO_LIMIT: all) to out, buffered or not.
    virtual void copy_to(UTOStream* out, uint32_t n);
    // Copies until this stream or out is closed; returns non-zero.
    virtual int copy_all_to(UTBufferedOStream* out);
    virtual void close();
    // Error code of the stream; 0 unless a subclass reports one.
    virtual int error();
    // Delivers up to n bytes; returns the count (0 once closed).
    virtual uint32_t read(void* buf, uint32_t n) = 0;

    int32_t closed = 0;
    int32_t buffered = 0;
};

// Input stream whose unread bytes are exactly [cur, end).
class UTBufferedIStream : public UTIStream {
public:
    UTBufferedIStream() { buffered = 1; }
    UTBufferedIStream(const uint8_t* data, const uint8_t* data_end) : cur(data), end(data_end) { buffered = 1; }
    ~UTBufferedIStream() override;
    uint32_t skip(uint32_t n) override;
    void copy_to(UTOStream* out, uint32_t n) override;
    void close() override;
    uint32_t read(void* buf, uint32_t n) override;
    // Up to n bytes, at least one unless the stream has ended: what the
    // window holds, else what one fill brings. Streams may read a large
    // request past an empty window straight into buf.
    virtual uint32_t read_some(void* buf, uint32_t n);
    // Makes [cur, end) describe the next data, or closes the stream.
    virtual void fill() = 0;

    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
};

// Abstract output stream.
class UTOStream {
public:
    UTOStream() = default;
    virtual ~UTOStream();
    virtual void close();
    // Accepts up to n bytes (n <= INT32_MAX); returns the count accepted, or
    // -1 from streams that report a failed sink that way.
    virtual int32_t write(const void* data, uint32_t n) = 0;

    int32_t closed = 0;
    int32_t buffered = 0;
};

// Output stream whose free room is exactly [cur, limit).
class UTBufferedOStream : public UTOStream {
public:
    UTBufferedOStream() { buffered = 1; }
    UTBufferedOStream(uint8_t* room, uint8_t* room_end) : cur(room), limit(room_end) { buffered = 1; }
    ~UTBufferedOStream() override;
    void close() override;
    int32_t write(const void* data, uint32_t n) override;
    // Empties or renews the window [cur, limit), or closes the stream.
    virtual void flush() = 0;

    uint8_t* cur = nullptr;
    uint8_t* limit = nullptr;
};

// Buffered input over another input stream, through caller memory.
class UTIStreamBuffer : public UTBufferedIStream {
public:
    UTIStreamBuffer(UTIStream* inner_stream, uint8_t* buffer, uint32_t size)
        : UTBufferedIStream(buffer, buffer), inner(inner_stream), start(buffer), size(size) {}
    ~UTIStreamBuffer() override;
    void fill() override;

    UTIStream* inner;
    uint8_t* start;
    uint32_t size;
};

// Buffered output into another output stream, through caller memory.
// Closing hands pending bytes to the inner stream first; the stream closes
// itself once the inner stream is closed.
class UTOStreamBuffer : public UTBufferedOStream {
public:
    UTOStreamBuffer(UTOStream* inner_stream, uint8_t* buffer, uint32_t size)
        : UTBufferedOStream(buffer, buffer + size), inner(inner_stream), start(buffer), size(size) {}
    ~UTOStreamBuffer() override;
    void close() override;
    void flush() override;

    UTOStream* inner;
    uint8_t* start;
    uint32_t size;

private:
    void write_pending();
};

// Input from caller memory; ends when the data is used up.
class UTBufIStream : public UTBufferedIStream {
public:
    UTBufIStream(const void* data, uint32_t length)
        : UTBufferedIStream(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length) {}
    ~UTBufIStream() override;
    void fill() override;
};

// Output into caller memory; closes when the memory is full.
class UTBufOStream : public UTBufferedOStream {
public:
    UTBufOStream(void* buffer, uint32_t size)
        : UTBufferedOStream(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size),
          start(static_cast<uint8_t*>(buffer)) {}
    ~UTBufOStream() override;
    void close() override;
    void flush() override;
    // Bytes written so far, also after the stream closed.
    uint32_t length() const { return cur ? uint32_t(cur - start) : length_at_close; }

    uint8_t* start;

private:
    uint32_t length_at_close = 0;
};

// Text output into a caller character buffer of n bytes; the text is
// NUL-terminated when the stream closes or goes. A zero-size buffer gives a
// stream that is closed from the start.
class UTStrOStream : public UTBufferedOStream {
public:
    UTStrOStream(char* buffer, uint32_t n);
    ~UTStrOStream() override;
    void close() override;
    void flush() override;
};

// Unbuffered input that counts the bytes read through it.
class UTIStreamCounter : public UTIStream {
public:
    explicit UTIStreamCounter(UTIStream* inner_stream) : inner(inner_stream) {}
    ~UTIStreamCounter() override;
    uint32_t read(void* buf, uint32_t n) override;

    UTIStream* inner;
    uint32_t total = 0;
};

// Unbuffered output that counts the bytes the inner stream accepted.
class UTOStreamCounter : public UTOStream {
public:
    explicit UTOStreamCounter(UTOStream* inner_stream) : inner(inner_stream) {}
    ~UTOStreamCounter() override;
    int32_t write(const void* data, uint32_t n) override;

    UTOStream* inner;
    uint32_t total = 0;
};

// Buffered input that borrows the window of its inner stream and counts the
// bytes consumed from it. The position goes back to the inner stream on each
// fill, on close and when the counter goes.
class UTBufferedIStreamCounter : public UTBufferedIStream {
public:
    explicit UTBufferedIStreamCounter(UTBufferedIStream* inner_stream);
    ~UTBufferedIStreamCounter() override;
    void close() override;
    void fill() override;

    UTBufferedIStream* inner;
    uint32_t total = 0;

private:
    void hand_back();
    const uint8_t* mark;  // position at the last hand-back
};

// Buffered output that borrows the window of its inner stream and counts the
// bytes produced into it, handing the position back like the input form.
class UTBufferedOStreamCounter : public UTBufferedOStream {
public:
    explicit UTBufferedOStreamCounter(UTBufferedOStream* inner_stream);
    ~UTBufferedOStreamCounter() override;
    void close() override;
    void flush() override;

    UTBufferedOStream* inner;
    uint32_t total = 0;

private:
    void hand_back();
    uint8_t* mark;
};

// One multibyte character read by ut_stream_read_char.
struct a_stream_char {
    const uint8_t* byte_classes;  // per lead byte; the low two bits give the trail count
    uint8_t bytes[4];
    uint8_t count;
    uint8_t state;
    uint8_t trail_count;
};

UTOStream* ut_stream_write_int(UTOStream* out, int32_t value);
UTOStream* ut_stream_write_uint(UTOStream* out, uint32_t value);
UTOStream* ut_stream_write_uint64(UTOStream* out, uint64_t value);
UTOStream* ut_stream_write_double(UTOStream* out, double value);

// 0 when both streams deliver the same bytes; otherwise negative or positive
// as a's byte (unsigned) or a's length is below or above b's.
int ut_stream_compare(UTIStream* a, UTIStream* b);
int ut_stream_compare_buffered(UTBufferedIStream* a, UTBufferedIStream* b);

// Reads one character into the record; returns the stream's closed flag.
// A stream that ends inside a character leaves count below 1 + trail_count.
int ut_stream_read_char(UTIStream* in, a_stream_char* ch);

// Inline paths: served from the window when it holds the request, else by
// one call of the stream's read or write.

inline void ut_stream_copy_bytes(void* to, const void* from, size_t n) {
    if (n != 0) {
        memcpy(to, from, n);
    }
}

inline uint32_t ut_stream_read(UTIStream* in, void* buf, uint32_t n) {
    if (in->buffered) {
        UTBufferedIStream* b = static_cast<UTBufferedIStream*>(in);
        if (n <= size_t(b->end - b->cur)) {
            ut_stream_copy_bytes(buf, b->cur, n);
            b->cur += n;
            return n;
        }
        return b->UTBufferedIStream::read(buf, n);
    }
    return in->read(buf, n);
}

inline int32_t ut_stream_write(UTOStream* out, const void* data, uint32_t n) {
    if (out->buffered) {
        UTBufferedOStream* b = static_cast<UTBufferedOStream*>(out);
        if (n < size_t(b->limit - b->cur)) {
            ut_stream_copy_bytes(b->cur, data, n);
            b->cur += n;
            return int32_t(n);
        }
        return b->UTBufferedOStream::write(data, n);
    }
    return out->write(data, n);
}

// Returns 1 with the byte in *byte, or 0 when none was delivered.
inline uint32_t ut_stream_read_byte(UTIStream* in, uint8_t* byte) {
    if (in->buffered) {
        UTBufferedIStream* b = static_cast<UTBufferedIStream*>(in);
        if (1 <= size_t(b->end - b->cur)) {
            *byte = *b->cur++;
            return 1;
        }
        return b->UTBufferedIStream::read(byte, 1);
    }
    return in->read(byte, 1);
}

#endif
