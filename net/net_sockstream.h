#ifndef NET_SOCKSTREAM_H
#define NET_SOCKSTREAM_H

// Byte streams over a socket. The input side keeps a private buffer that it
// does not publish (buffered is 0), so callers always go through read.

#include <cstdint>

#include "utils/etc/ut_export.h"
#include "utils/ut_stream.h"

class Socket;

class UTPartialBufferedIStream : public UTIStream {
public:
    explicit UTPartialBufferedIStream(void* context);
    ~UTPartialBufferedIStream() override;
    UTPartialBufferedIStream(const UTPartialBufferedIStream&) = delete;
    UTPartialBufferedIStream& operator=(const UTPartialBufferedIStream&) = delete;

    // Consumes up to n buffered bytes and records the rest as pending, to be
    // dropped from later fills; returns n.
    uint32_t skip(uint32_t n) override;
    // Up to n bytes; 0 when nothing is available now. A read of at least
    // _data_size bytes past an empty buffer goes through fill_into.
    uint32_t read(void* buf, uint32_t n) override;
    // Refills [read_ptr, end) from the buffer start, or leaves it empty.
    virtual void fill() = 0;
    // Delivers up to n bytes into dst as fill does into the buffer, setting
    // got (0 when nothing is available now); false when the stream delivers
    // through its buffer only.
    virtual bool fill_into(uint8_t* dst, uint32_t n, uint32_t* got);

    UT_EXPORT static const uint32_t _data_size;

    void* context;
    uint8_t* buffer;
    uint8_t* read_ptr;
    uint8_t* end;
    uint32_t pending_skip;
};

class SockIStream : public UTPartialBufferedIStream {
public:
    explicit SockIStream(Socket* socket, void* context = nullptr);
    ~SockIStream() override;
    // Shuts down the socket's read side; the descriptor stays open.
    void close() override;
    void fill() override;
    bool fill_into(uint8_t* dst, uint32_t n, uint32_t* got) override;

    Socket* socket;

private:
    // Up to n bytes from the socket; 0 when none, the stream then closed
    // unless the socket would block.
    uint32_t receive(uint8_t* dst, uint32_t n);
};

class SockOStream : public UTOStream {
public:
    explicit SockOStream(Socket* socket);
    ~SockOStream() override;
    // The socket's send: all bytes, or -1. The stream stays open.
    int32_t write(const void* data, uint32_t n) override;

    Socket* socket;
};

#endif
