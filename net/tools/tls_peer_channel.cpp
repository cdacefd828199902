/*
 * Runs the server end of TLS for a scripted peer on descriptors that were already accepted. The
 * server object sets up one environment and one stream with the identity, and every channel builds
 * its own session from these two. Plain bytes pass from the channel to the session, which
 * exchanges encrypted bytes with the socket through the static host callbacks; receiving never
 * blocks there, so all waiting is done with poll in the channel. The server must be opened
 * successfully before channels are made and should outlive them.
 */
#include "net/tools/tls_peer_channel.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "net/net_tls.h"
#include "net/zqci_environment.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait during the handshake, after which the time limit is checked again.
const int kSliceMs = 250;

// Discards the provider's output.
void peer_print(void*, uint32_t, const char*, uintptr_t, uintptr_t) {}

const ZQCIHostCallbacks kPeerHostCallbacks = {tls_host_alloc, tls_host_realloc, tls_host_free, peer_print, nullptr,
                                              nullptr,        nullptr,          nullptr,       nullptr,    nullptr};
ZQCIStreamCallbacks kPeerStreamCallbacks = {peer_print};

// True also when the other end hung up or the socket has an error, since poll reports these
// unasked; the next read then finds out. A timeout or a failed poll gives false.
bool wait_readable(int fd, int wait_ms)
{
    struct pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, wait_ms) > 0;
}

class TlsPeerChannel : public PeerChannel {
public:
    // The session gets this object as the user pointer of its callbacks, which read m_fd from it.
    TlsPeerChannel(DBZQCIStream* stream, DBZQCIEnvironment* environment, int fd)
        : m_fd(fd), m_session(stream, environment, &kCallbacks, this, 0, &m_error, nullptr), m_input(&m_session)
    {
    }

    bool usable() const { return m_session.created != 0; }

    // The handshake completes with the first request bytes, which are kept.
    bool start(int wait_ms) override
    {
        // The limit is tested after each read, between waits of up to 250 ms. With wait_ms 600 and
        // a silent client the tests fall near 0, 250, 500 and 750 ms, and the last one gives up.
        Clock::time_point begin = Clock::now();
        while (!m_session.is_handshake_done()) {
            char buffer[4096];
            // Reading is what drives the handshake forward. Request bytes that arrive with its
            // last step come out here too, and would be lost if they were not kept for receive().
            uint32_t got = m_input.read(buffer, sizeof buffer);
            m_kept.append(buffer, got);
            if (m_input.closed || elapsed_ms(begin) >= wait_ms)
                return m_session.is_handshake_done();
            if (got == 0)
                wait_readable(m_fd, kSliceMs);
        }
        return true;
    }

    bool send_all(const char* data, size_t length) override
    {
        while (length != 0) {
            // The session takes a 32-bit length, so the data goes in pieces of at most 1 MiB: 2.5
            // MiB becomes two full pieces and one half.
            uint32_t piece = length < (1u << 20) ? uint32_t(length) : (1u << 20);
            if (m_session.write(data, piece) != 0)
                return false;
            data += piece;
            length -= piece;
        }
        return true;
    }

    // Returns the number of bytes, 0 when nothing came in time, -1 when the stream is closed.
    // Bytes kept by start() are handed out first, to preserve the order.
    int receive(char* buffer, size_t size, int wait_ms) override
    {
        if (!m_kept.empty()) {
            size_t n = m_kept.size() < size ? m_kept.size() : size;
            memcpy(buffer, m_kept.data(), n);
            m_kept.erase(0, n);
            return int(n);
        }
        uint32_t capacity = size < (1u << 30) ? uint32_t(size) : (1u << 30);
        // Reads before waiting, because decrypted bytes may already be held in the session where
        // poll cannot see them. The second read can still give 0, for instance when only part of a
        // TLS record has arrived.
        for (int attempt = 0; attempt < 2; attempt++) {
            uint32_t got = m_input.read(buffer, capacity);
            if (got != 0)
                return int(got);
            if (m_input.closed)
                return -1;
            if (attempt == 0 && !wait_readable(m_fd, wait_ms))
                return 0;
        }
        return 0;
    }

private:
    static int elapsed_ms(Clock::time_point begin)
    {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
    }

    // All or nothing: the full length on success, -1 otherwise.
    static int host_send(void* user, const void* data, uint32_t length)
    {
        PlainPeerChannel plain(static_cast<TlsPeerChannel*>(user)->m_fd);
        return plain.send_all(static_cast<const char*>(data), length) ? int(length) : -1;
    }

    // Never waits: nothing there yet is a success with no bytes.
    static int host_recv(void* user, void* buffer, uint32_t length, uint32_t* got)
    {
        int fd = static_cast<TlsPeerChannel*>(user)->m_fd;
        for (;;) {
            ssize_t n = recv(fd, buffer, length, MSG_DONTWAIT);
            if (n > 0) {
                *got = uint32_t(n);
                return 1;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                *got = 0;
                return 1;
            }
            // Clears errno at an orderly end, so that a stale value is not mistaken for a socket
            // error; both cases return 0.
            if (n == 0)
                errno = 0;
            return 0;
        }
    }

    static void host_log(void*, const char*) {}

    static const TlsSessionCallbacks kCallbacks;

    // The order of the members matters: the session takes the address of m_error and the input
    // stream that of the session, so each must be built after the one it uses and destroyed before
    // it.
    int m_fd;
    DBZQCIError m_error;
    TlsSession m_session;
    TlsIStream m_input;
    std::string m_kept;
};

const TlsSessionCallbacks TlsPeerChannel::kCallbacks = {host_send, host_recv, host_log, nullptr};

}  // namespace

TlsPeerServer::~TlsPeerServer()
{
    // The stream goes before the environment that created it. After a failed init the pointer is
    // NULL and fini() is not called.
    delete m_stream;
    if (m_environment != nullptr) {
        m_environment->fini();
        delete m_environment;
    }
}

// Call it once per object, as both pointers are simply assigned. If a step after init fails, the
// environment stays for the destructor to release.
bool TlsPeerServer::open(const char* identity_file, std::string* error)
{
    DBZQCIError err;
    m_environment = new DBZQCIEnvironment(&kPeerHostCallbacks, nullptr);
    if (m_environment->init(0, "httppeer", nullptr, &err) != 0) {
        *error = "crypto environment failed, code " + std::to_string(err.code());
        delete m_environment;
        m_environment = nullptr;
        return false;
    }
    m_stream = m_environment->create_stream_with_id(&kPeerStreamCallbacks, nullptr, ZQCI_STREAM_RSA_TLS, &err);
    if (m_stream == nullptr) {
        *error = "no TLS stream, code " + std::to_string(err.code());
        return false;
    }
    ZQCIOption identity = {"identity", identity_file, 0, nullptr};
    if (m_stream->init(1, &identity) != 0) {
        *error = "identity refused, code " + std::to_string(m_stream->get_last_error()->code());
        return false;
    }
    return true;
}

// The caller owns the returned channel; NULL means that the session could not be created.
PeerChannel* TlsPeerServer::make_channel(int fd)
{
    TlsPeerChannel* channel = new TlsPeerChannel(m_stream, m_environment, fd);
    if (channel->usable())
        return channel;
    delete channel;
    return nullptr;
}
