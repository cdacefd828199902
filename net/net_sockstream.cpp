/*
 * Serves reads from a 4096-byte window that a subclass refills, here from a socket. A read drains
 * what lies between read_ptr and end and asks for more only when that is empty; a large read then
 * goes past the buffer. Skips that exceed the window are taken out of later refills. An ended or
 * failed receive closes the stream, a would-block does not.
 */
#include "net/net_sockstream.h"

#include <cerrno>
#include <cstring>

#include "net/net_socket.h"
#include "utils/etc/ut_memory.h"

const uint32_t UTPartialBufferedIStream::_data_size = 4096;

UTPartialBufferedIStream::UTPartialBufferedIStream(void* context_pointer)
    : context(context_pointer), buffer(static_cast<uint8_t*>(ut_malloc_or_die(_data_size))), read_ptr(buffer),
      end(buffer), pending_skip(0)
{
    buffered = 0;
}

UTPartialBufferedIStream::~UTPartialBufferedIStream()
{
    ut_free(buffer);
}

uint32_t UTPartialBufferedIStream::skip(uint32_t n)
{
    uint32_t available = uint32_t(end - read_ptr);
    uint32_t now = n < available ? n : available;
    read_ptr += now;
    pending_skip += n - now;
    return n;
}

uint32_t UTPartialBufferedIStream::read(void* buf, uint32_t n)
{
    for (;;) {
        if (read_ptr == end) {
            // Both pointers go back first, so a fill that delivers nothing leaves the window empty
            // and read answers 0.
            read_ptr = end = buffer;
            uint32_t got = 0;
            // Bytes received straight into buf could no longer be dropped, so an open skip forces
            // the buffered path.
            if (pending_skip == 0 && n >= _data_size && fill_into(static_cast<uint8_t*>(buf), n, &got))
                return got;
            fill();
            if (read_ptr == end)
                return 0;
        }
        uint32_t available = uint32_t(end - read_ptr);
        if (pending_skip > 0) {
            uint32_t dropped = pending_skip < available ? pending_skip : available;
            // With 2 pending and 6 received, this pass drops 2 and the next one copies from the
            // remaining 4.
            read_ptr += dropped;
            pending_skip -= dropped;
            continue;
        }
        uint32_t count = n < available ? n : available;
        if (count > 0)
            memcpy(buf, read_ptr, count);
        read_ptr += count;
        return count;
    }
}

SockIStream::SockIStream(Socket* s, void* context_pointer) : UTPartialBufferedIStream(context_pointer), socket(s) {}

SockIStream::~SockIStream() = default;

void SockIStream::close()
{
    socket->shutdown(1);
    UTIStream::close();
}

bool UTPartialBufferedIStream::fill_into(uint8_t*, uint32_t, uint32_t*)
{
    return false;
}

uint32_t SockIStream::receive(uint8_t* dst, uint32_t n)
{
    int got = socket->recv(dst, n);
    if (got > 0)
        return uint32_t(got);
    if (!(got < 0 && socket->last_error().native == EAGAIN))
        close();
    return 0;
}

void SockIStream::fill()
{
    uint32_t got = receive(buffer, _data_size);
    if (got > 0) {
        read_ptr = buffer;
        end = buffer + got;
    }
}

bool SockIStream::fill_into(uint8_t* dst, uint32_t n, uint32_t* got)
{
    *got = receive(dst, n);
    // True even for 0 bytes, or read would go on to fill and receive a second time.
    return true;
}

SockOStream::SockOStream(Socket* s) : socket(s) {}

SockOStream::~SockOStream() = default;

int32_t SockOStream::write(const void* data, uint32_t n)
{
    return socket->send(data, n);
}
