/*
 * Restarts socket calls that a signal interrupts and builds the socket classes on top of them.
 * Socket checks that it is open, makes the call and reports failure as -1 with errno. TimedSocket
 * tries the operation first and, when it would block, waits in short slices under one time limit,
 * which needs a descriptor already in non-blocking mode. SocketPollSet polls a read and a write
 * list and then trims both to the entries that are ready. Destroying a Socket does not close its
 * descriptor; close() has to be called for that.
 */
#include "net/net_socket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "net/net_interface.h"
#include "net/net_seams.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

// The longest single wait inside wait_ready. When it ends the caller regains control and can retry
// its operation before waiting again.
const int kWaitSliceMs = 250;
// Only the length of one poll in wait_for_event, not a limit: that loop goes on until an event or
// an error comes.
const int kReadableSliceMs = 500;
// The largest poll time-out a microsecond argument allows.
const int kUnlimitedPollMs = 4294967;

void mark_cloexec(int fd)
{
    // The present flags are read first so that setting one bit keeps the others. A failure is
    // ignored, so callers do not fail because of it.
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Gives the same numbers that Socket(int, bool) takes: 1 for UDP, 2 for TCP, 3 for a Unix socket.
// Protocol 0 yields kind 0 even for a stream socket, because the type is not considered.
int kind_of_protocol(int protocol)
{
    switch (protocol) {
    case IPPROTO_TCP:
        return 2;
    case IPPROTO_UDP:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

// Polls one descriptor once; the revents, 0 for none, or -1.
int poll_once(int fd, short events, int timeout_ms)
{
    pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    int n = PollRetry(&p, 1, timeout_ms);
    if (n < 0)
        return -1;
    // A positive count means revents is not 0, so a result of 0 can only be a time-out.
    return n == 0 ? 0 : p.revents;
}

// Between partial sends of a plain socket: the callback decides, or an
// unlimited wait for writability.
int wait_unlimited(Socket* socket, SocketCancelFn cancel, void* user, void*)
{
    // Despite its name the callback answers non-zero to go on and 0 to stop. There is no poll on
    // this path, so a callback that returns at once makes the send loop spin.
    if (cancel != nullptr)
        return cancel(user) ? 1 : 0;
    // A time-out, after about 71 minutes, counts as 1 just like readiness: send is simply tried
    // again, and that is what makes the wait unlimited.
    return poll_once(socket->fd, POLLOUT, kUnlimitedPollMs) < 0 ? -1 : 1;
}

// start_ms is taken once when the send begins, so the limit covers the whole buffer and not each
// wait.
struct TimedSendContext {
    TimedSocket* socket;
    uint64_t start_ms;
};

// Between partial sends of a timed socket: the callback, then a wait in
// slices under the operation's limit.
int wait_timed(Socket*, SocketCancelFn cancel, void* user, void* context)
{
    TimedSendContext* c = static_cast<TimedSendContext*>(context);
    // Asked once per blocked send, not once per slice. Stopping here lets send_loop report the
    // bytes already sent.
    if (cancel != nullptr && !cancel(user))
        return 0;
    for (;;) {
        int state = c->socket->wait_ready(2, c->start_ms);
        if (state == 1)
            return 1;
        // State 2 only means that a slice ended; 0 (time-out) and 3 (error) end the send.
        if (state != 2)
            return -1;
    }
}

bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS; }

}  // namespace

// ---- wrapped system calls ---------------------------------------------------

int PollRetry(struct pollfd* fds, nfds_t count, int timeout_ms)
{
    int n;
    do {
        errno = 0;
        // A restart uses the full time-out again: a 250 ms wait interrupted after 200 ms may last
        // 450 ms. Clearing errno first keeps an old value from being taken for this call's.
        n = ::poll(fds, count, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n;
}

int RecvRetry(int fd, void* buffer, size_t length, int flags)
{
    ssize_t n;
    do {
        errno = 0;
        n = ::recv(fd, buffer, length, flags);
    } while (n < 0 && errno == EINTR);
    return int(n);
}

int SendRetry(int fd, const void* data, size_t length, int flags)
{
    ssize_t n;
    do {
        errno = 0;
        // MSG_NOSIGNAL turns a send to a closed connection into EPIPE; without it SIGPIPE would
        // end the process by default.
        n = ::send(fd, data, length, flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return int(n);
}

int SendToRetry(int fd, const void* data, size_t length, int flags, const struct sockaddr* to, socklen_t to_length)
{
    ssize_t n;
    do {
        errno = 0;
        n = ::sendto(fd, data, length, flags | MSG_NOSIGNAL, to, to_length);
    } while (n < 0 && errno == EINTR);
    return int(n);
}

namespace {

// Waits in slices until the descriptor has any event; 0, or -1 on a poll
// error.
int wait_for_event(int fd)
{
    for (;;) {
        int events = poll_once(fd, POLLIN | POLLERR, kReadableSliceMs);
        if (events < 0)
            return -1;
        // An error or hang-up counts as an event too, so the receive call that follows is the one
        // to report it.
        if (events > 0)
            return 0;
    }
}

int recv_from_retry(int fd, void* buffer, size_t length, int flags, struct sockaddr* from, socklen_t* from_length)
{
    ssize_t n;
    do {
        errno = 0;
        n = ::recvfrom(fd, buffer, length, flags, from, from_length);
    } while (n < 0 && errno == EINTR);
    return int(n);
}

}  // namespace

// Waits for an event even when the descriptor is non-blocking, so an idle socket holds the caller
// here instead of answering EAGAIN at once.
int RecvFromWhenReadable(int fd, void* buffer, size_t length, int flags, struct sockaddr* from,
                         socklen_t* from_length)
{
    if (wait_for_event(fd) < 0)
        return -1;
    return recv_from_retry(fd, buffer, length, flags, from, from_length);
}

int RecvMsgWhenReadable(int fd, struct msghdr* message, int flags)
{
    if (wait_for_event(fd) < 0)
        return -1;
    ssize_t n;
    do {
        errno = 0;
        n = ::recvmsg(fd, message, flags);
    } while (n < 0 && errno == EINTR);
    return int(n);
}

int IoctlRetry(int fd, unsigned long request, void* argument)
{
    int n;
    do {
        errno = 0;
        n = ::ioctl(fd, request, argument);
    } while (n < 0 && errno == EINTR);
    return n;
}

int SelectRetry(int count, fd_set* read_set, fd_set* write_set, fd_set* error_set, struct timeval* timeout)
{
    int n;
    do {
        errno = 0;
        // Linux leaves the sets unmodified when select fails, so they can be passed again as they
        // are.
        n = ::select(count, read_set, write_set, error_set, timeout);
    } while (n < 0 && errno == EINTR);
    return n;
}

void CloseRetry(int fd)
{
    ut_close(fd);
}

int AcceptCloexec(int fd, struct sockaddr* peer, socklen_t* peer_length)
{
    int n;
    do {
        errno = 0;
        // accept4 sets close-on-exec in the same step. With a separate fcntl, another thread could
        // fork and exec in between and pass the descriptor on.
        n = ::accept4(fd, peer, peer_length, SOCK_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    return n;
}

// True for 2.6 kernels up to 2.6.12: "2.6.12-1" reads 12 and stops at '-', so true; "2.6.13" is
// too high; "2.6.5rc1" stops at 'r', so false; "5.10.0" fails the prefix test.
bool KernelNeedsScopeCleared(const char* release)
{
    if (release == nullptr || strncmp(release, "2.6.", 4) != 0)
        return false;
    const char* p = release + 4;
    // strtoul would accept leading blanks or a sign, so the first character has to be a digit.
    if (*p < '0' || *p > '9')
        return false;
    char* end = nullptr;
    unsigned long minor = strtoul(p, &end, 10);
    return minor <= 12 && (*end == '\0' || *end == '.' || *end == '-');
}

namespace {

// ConnectWithTimeout connects through this pointer, which lets a test produce results such as
// EINTR on demand.
NetSocketSeam g_socket_seam = {::connect};

// Waits for the connection in progress on fd, for at most milliseconds
// (negative: no limit) since start; 0 once it is made, else -1 with errno:
// the connection's error, or EINPROGRESS when the time ran out first.
int finish_connect(int fd, int milliseconds, uint64_t start)
{
    for (;;) {
        int wait = -1;
        if (milliseconds >= 0) {
            uint64_t spent = ut_monotonic_ms() - start;
            // Worked out anew on each pass so that signals cannot stretch the limit: with 1000 ms
            // allowed and 300 spent, 700 remain. Once the limit is reached, a wait of 0 still
            // takes one last look.
            wait = spent >= uint64_t(milliseconds) ? 0 : int(uint64_t(milliseconds) - spent);
        }
        pollfd p = {fd, POLLOUT, 0};
        errno = 0;
        int n = ::poll(&p, 1, wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            // A poll that times out sets no errno. connect_cancellable recognises this value as
            // still in progress and keeps waiting.
            errno = EINPROGRESS;
            return -1;
        }
        // A socket also becomes writable when its connection fails, so only SO_ERROR tells the
        // outcome.
        int pending = 0;
        socklen_t size = sizeof pending;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
            return -1;
        if (pending != 0) {
            errno = pending;
            return -1;
        }
        return 0;
    }
}

}  // namespace

NetSocketSeam* net_socket_seam() { return &g_socket_seam; }

int ConnectWithTimeout(int fd, const struct sockaddr* address, socklen_t length, int milliseconds)
{
    // The caller's address is const, so the scope is cleared in a copy. It is declared out here
    // because address may point to it until connect has returned.
    sockaddr_in6 copy;
    if (address->sa_family == AF_INET6 && length >= sizeof copy) {
        utsname name;
        if (uname(&name) == 0 && KernelNeedsScopeCleared(name.release)) {
            memcpy(&copy, address, sizeof copy);
            copy.sin6_scope_id = 0;
            address = reinterpret_cast<const sockaddr*>(&copy);
        }
    }
    // Taken before the connect call so that time spent inside it counts toward the limit.
    uint64_t start = ut_monotonic_ms();
    errno = 0;
    int result = g_socket_seam.connect(fd, address, length);
    // A second connect on a connection in progress would answer EALREADY:
    // the outcome is waited for instead. Without a limit, a non-blocking
    // socket's EINPROGRESS goes back to the caller, who waits itself.
    if (result != 0 && (errno == EINTR || (errno == EINPROGRESS && milliseconds >= 0)))
        result = finish_connect(fd, milliseconds, start);
    // EISCONN is success: connect_cancellable may call again on a descriptor whose connection was
    // completed in the meantime.
    if (result == 0 || errno == EISCONN) {
        mark_cloexec(fd);
        return 0;
    }
    return -1;
}

// ---- Socket -----------------------------------------------------------------

Socket::Socket() : fd(-1), closed(1), kind(0), ipv6(0), blocking(1) {}

Socket::Socket(int family, int type, int protocol) : Socket()
{
    fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    // A constructor has no result, so failure shows only as fd -1 with closed set, and in errno.
    closed = fd < 0;
    ipv6 = family == AF_INET6;
    kind = kind_of_protocol(protocol);
}

Socket::Socket(int socket_kind, bool want_ipv6) : Socket()
{
    kind = socket_kind;
    if (want_ipv6 && !NI.ipv6_available) {
        errno = EAFNOSUPPORT;
        // The delegated constructor has already set fd to -1 and closed to 1, so an early return
        // leaves a socket whose calls answer EBADF.
        return;
    }
    int family = want_ipv6 ? AF_INET6 : AF_INET;
    switch (socket_kind) {
    case 1:
        fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        break;
    case 2:
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        break;
    case 3:
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Makes the ipv6 flag below come out 0 even if IPv6 was asked for.
        family = AF_UNIX;
        break;
    default:
        errno = EINVAL;
        return;
    }
    closed = fd < 0;
    ipv6 = family == AF_INET6;
}

// Takes the descriptor as it is and does not query it: ipv6 stays 0 and blocking stays 1, whatever
// the descriptor really is.
Socket::Socket(int descriptor, int socket_kind) : Socket()
{
    fd = descriptor;
    closed = descriptor < 0;
    kind = socket_kind;
}

// The copy gets a fresh link, so it is in no list, but it shares the descriptor number. After
// close() on one, the other still holds the old number, which the system may hand out again.
Socket::Socket(const Socket& other)
    : c_utils_link(), fd(other.fd), closed(other.closed), kind(other.kind), ipv6(other.ipv6),
      blocking(other.blocking)
{
}

// The list link stays as it was. The descriptor held before is overwritten, not closed, so close
// it first unless another object still owns it.
Socket& Socket::operator=(const Socket& other)
{
    fd = other.fd;
    closed = other.closed;
    kind = other.kind;
    ipv6 = other.ipv6;
    blocking = other.blocking;
    return *this;
}

Socket::~Socket() = default;

int Socket::check_open() const
{
    if (fd < 0 || closed) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int Socket::recv_from(void* buffer, uint32_t length, IPAddress& from)
{
    socklen_t n = sizeof from.storage;
    int got = recv_from_raw(buffer, length, from.sockaddr_ptr(), &n);
    if (got >= 0) {
        // n went in as the room in storage and came back as the size of the sender's address.
        // Length and valid mark are set only after a successful receive.
        from.length = n;
        from.mark_valid(1);
    }
    return got;
}

// Unlike recv_from there is no wait beforehand, so a non-blocking socket answers EAGAIN at once.
// TimedSocket::recv builds on that.
int Socket::recv(void* buffer, uint32_t length)
{
    if (check_open() < 0)
        return -1;
    return RecvRetry(fd, buffer, length, 0);
}

int Socket::send_to(const void* data, uint32_t length, const IPAddress& to)
{
    return send_to_raw(data, length, to.sockaddr_ptr(), to.length);
}

int Socket::send(const void* data, uint32_t length)
{
    return send_all(data, length, nullptr, nullptr);
}

// Returns length once everything is sent. If wait answers 0, the result is the part already sent:
// with 4 of 10 bytes gone it is 4, with none gone it is -1 and EAGAIN. A real error gives -1 even
// after some bytes went out. A length of 0 makes no send call.
int Socket::send_loop(const void* data, uint32_t length, SocketCancelFn cancel, void* user, BetweenSends wait,
                      void* context)
{
    if (check_open() < 0)
        return -1;
    const char* bytes = static_cast<const char*>(data);
    uint32_t sent = 0;
    while (sent < length) {
        int n = SendRetry(fd, bytes + sent, length - sent, 0);
        if (n >= 0) {
            sent += uint32_t(n);
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        int next = wait(this, cancel, user, context);
        if (next < 0)
            return -1;
        if (next == 0) {
            if (sent > 0)
                return int(sent);
            // Set again because the callback may have changed errno.
            errno = EAGAIN;
            return -1;
        }
    }
    return int(sent);
}

int Socket::send_all(const void* data, uint32_t length, SocketCancelFn cancel, void* user)
{
    return send_loop(data, length, cancel, user, wait_unlimited, nullptr);
}

int Socket::shutdown(int how)
{
    if (check_open() < 0)
        return -1;
    // The numbering differs from the system's: 0 ends sending, 1 ends receiving, other values end
    // both.
    int mode = how == 0 ? SHUT_WR : how == 1 ? SHUT_RD : SHUT_RDWR;
    return ::shutdown(fd, mode);
}

int Socket::close()
{
    if (check_open() < 0)
        return -1;
    CloseRetry(fd);
    // Forgetting the number makes a second close fail with EBADF instead of closing a descriptor
    // that has since been reused.
    fd = -1;
    closed = 1;
    return 0;
}

int Socket::bind(const IPAddress& address)
{
    if (check_open() < 0)
        return -1;
    if (::bind(fd, address.sockaddr_ptr(), address.length) != 0)
        return -1;
    mark_cloexec(fd);
    return 0;
}

int Socket::connect(const IPAddress& address)
{
    if (check_open() < 0)
        return -1;
    if (!address.valid) {
        errno = EINVAL;
        return -1;
    }
    // -1 means no limit, so on a non-blocking socket EINPROGRESS comes back to the caller, who has
    // to wait for the outcome.
    return ConnectWithTimeout(fd, address.sockaddr_ptr(), address.length, -1);
}

namespace {

typedef int (*NameQuery)(int fd, struct sockaddr* address, socklen_t* length);

// Fills address from getsockname or getpeername; 0 or -1.
int query_name(int fd, NameQuery query, IPAddress& address)
{
    socklen_t n = sizeof address.storage;
    if (query(fd, address.sockaddr_ptr(), &n) != 0)
        return -1;
    address.length = n;
    address.mark_valid(1);
    return 0;
}

}  // namespace

int Socket::get_sock_name(IPAddress& address)
{
    if (check_open() < 0)
        return -1;
    return query_name(fd, ::getsockname, address);
}

int Socket::get_peer_name(IPAddress& address)
{
    if (check_open() < 0)
        return -1;
    return query_name(fd, ::getpeername, address);
}

int Socket::set_sock_opt(int level, int option, const void* value, socklen_t length)
{
    if (check_open() < 0)
        return -1;
    return ::setsockopt(fd, level, option, value, length);
}

int Socket::get_sock_opt(int level, int option, void* value, socklen_t* length)
{
    if (check_open() < 0)
        return -1;
    return ::getsockopt(fd, level, option, value, length);
}

int Socket::listen(int backlog)
{
    if (check_open() < 0)
        return -1;
    if (::listen(fd, backlog) != 0)
        return -1;
    mark_cloexec(fd);
    return 0;
}

int Socket::accept(IPAddress& peer, Socket& accepted)
{
    if (check_open() < 0)
        return -1;
    socklen_t n = sizeof peer.storage;
    int descriptor = AcceptCloexec(fd, peer.sockaddr_ptr(), &n);
    if (descriptor < 0)
        return -1;
    peer.length = n;
    peer.mark_valid(1);
    // accepted changes only on success, and a descriptor it already held is overwritten without
    // being closed.
    accepted.fd = descriptor;
    accepted.closed = 0;
    accepted.kind = kind;
    accepted.ipv6 = ipv6;
    // On Linux an accepted descriptor does not inherit non-blocking mode, so this holds even if
    // the listening socket is non-blocking.
    accepted.blocking = 1;
    return 0;
}

const char* Socket::local_address_class()
{
    IPAddress local;
    if (get_sock_name(local) != 0)
        return "";
    return AddressClassLetter(&local.storage, local.length);
}

int Socket::enable_broadcast()
{
    int on = 1;
    return set_sock_opt(SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

int Socket::join_multicast_group(const IPAddress& group, const IPAddress& interface_address)
{
    if (ipv6 && group.family() == AF_INET6) {
        int loop = 0;
        // Keeps datagrams this socket sends to the group from coming back to its own host. The
        // IPv4 path leaves that setting alone.
        if (set_sock_opt(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop) != 0)
            return -1;
        ipv6_mreq request;
        memcpy(&request.ipv6mr_multiaddr, &reinterpret_cast<const sockaddr_in6*>(&group.storage)->sin6_addr, 16);
        // IPv6 names the interface by index, taken from the scope of interface_address, while IPv4
        // below names it by address. A zero lets the system choose in both cases.
        request.ipv6mr_interface = interface_address.scope();
        return set_sock_opt(IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request);
    }
    ip_mreq request;
    request.imr_multiaddr.s_addr = htonl(group.ipv4_value());
    request.imr_interface.s_addr = htonl(interface_address.ipv4_value());
    return set_sock_opt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
}

int Socket::set_blocking(bool want_blocking)
{
    if (check_open() < 0)
        return -1;
    int non_blocking = want_blocking ? 0 : 1;
    if (IoctlRetry(fd, FIONBIO, &non_blocking) != 0)
        return -1;
    // Updated only after the ioctl succeeded, so a failed switch does not change the recorded
    // mode.
    blocking = want_blocking ? 1 : 0;
    return 0;
}

int Socket::set_no_delay(int on)
{
    return set_sock_opt(IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Reads errno at the time of the call, so ask before another call can overwrite it.
SocketError Socket::last_error()
{
    return SocketError{0, errno};
}

int Socket::recv_from_raw(void* buffer, uint32_t length, struct sockaddr* from, socklen_t* from_length)
{
    if (check_open() < 0)
        return -1;
    return RecvFromWhenReadable(fd, buffer, length, 0, from, from_length);
}

int Socket::send_to_raw(const void* data, uint32_t length, const struct sockaddr* to, socklen_t to_length)
{
    if (check_open() < 0)
        return -1;
    return SendToRetry(fd, data, length, 0, to, to_length);
}

TcpSocket::~TcpSocket() = default;

// ---- TimedSocket ------------------------------------------------------------

TimedSocket::TimedSocket(const Socket& other) : Socket(other) {}

TimedSocket::~TimedSocket() = default;

// Waits one slice, for reading with mode bit 1 and writing with bit 2. Answers 1 when ready, 2
// when the slice ended with time left, 0 when the limit ran out and 3 on an error. For 0 and 3 the
// cause is put in saved_errno, where last_error finds it.
int TimedSocket::wait_ready(int mode, uint64_t start_ms)
{
    saved_errno = 0;
    short events = POLLERR;
    if (mode & 1)
        events |= POLLIN;
    if (mode & 2)
        events |= POLLOUT;
    // The last slice ends with the time-out.
    int slice = kWaitSliceMs;
    if (timeout > 0) {
        uint64_t spent = ut_monotonic_ms() - start_ms;
        // With a limit of 1000 ms and 900 spent, the slice shrinks from 250 to 100. Past the limit
        // the unsigned difference would wrap to a huge number, hence the 0.
        uint64_t left = spent < uint64_t(timeout) ? uint64_t(timeout) - spent : 0;
        if (left < uint64_t(slice))
            slice = int(left);
    }
    int revents = check_open() < 0 ? -1 : poll_once(fd, events, slice);
    if (revents < 0 || (revents & (POLLERR | POLLNVAL)) != 0) {
        int pending = 0;
        socklen_t n = sizeof pending;
        // Kept before getsockopt can overwrite it; it is the fallback when the socket has no
        // pending error. Reading SO_ERROR also clears it, so the value must be stored here.
        int poll_errno = errno;
        if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &n) == 0 && pending != 0)
            saved_errno = pending;
        else
            saved_errno = revents < 0 ? poll_errno : (revents & POLLNVAL) ? EBADF : 0;
        return 3;
    }
    // A hang-up ends the wait too: the next call reports the end.
    if (revents != 0)
        return 1;
    // Without a positive limit the wait does not expire; callers that loop on 2 go on until an
    // event or an error.
    if (timeout <= 0)
        return 2;
    if (ut_monotonic_ms() - start_ms < uint64_t(timeout))
        return 2;
    timed_out = 1;
    saved_errno = ETIMEDOUT;
    return 0;
}

template <class Operation>
int TimedSocket::timed(int wait_mode, Operation operation)
{
    timed_out = 0;
    // The time-out counts from the first wait, so an operation that
    // succeeds at once never reads the clock.
    bool waiting = false;
    uint64_t start = 0;
    for (;;) {
        // Otherwise last_error could report the failure of an earlier wait.
        saved_errno = 0;
        int result = operation();
        if (result != -1)
            return result;
        if (!would_block(errno))
            return -1;
        if (!waiting) {
            waiting = true;
            start = ut_monotonic_ms();
        }
        int state = wait_ready(wait_mode, start);
        // State 2 retries the operation just as 1 does; if nothing has come it would block again
        // and the wait goes on from the same start. After 0 or 3, saved_errno holds the reason.
        if (state != 1 && state != 2)
            return -1;
    }
}

int TimedSocket::recv(void* buffer, uint32_t length)
{
    return timed(1, [&] { return Socket::recv(buffer, length); });
}

int TimedSocket::send(const void* data, uint32_t length)
{
    return send_all(data, length, nullptr, nullptr);
}

int TimedSocket::send_all(const void* data, uint32_t length, SocketCancelFn cancel, void* user)
{
    timed_out = 0;
    saved_errno = 0;
    // The clock starts here even if the first send succeeds, unlike in timed(), where it starts
    // with the first wait.
    TimedSendContext context = {this, ut_monotonic_ms()};
    return send_loop(data, length, cancel, user, wait_timed, &context);
}

int TimedSocket::connect(const IPAddress& address)
{
    return connect_cancellable(address, nullptr, nullptr);
}

int TimedSocket::set_blocking(bool)
{
    // Reports success but changes nothing: in blocking mode an operation would sit in the system
    // call, beyond the reach of the limit.
    return 0;
}

SocketError TimedSocket::last_error()
{
    if (saved_errno != 0) {
        SocketError e{0, saved_errno};
        // The saved error is handed out once; a second call falls back to errno.
        saved_errno = 0;
        return e;
    }
    return SocketError{0, errno};
}

int TimedSocket::recv_from_raw(void* buffer, uint32_t length, struct sockaddr* from, socklen_t* from_length)
{
    // recvfrom without the unlimited readiness wait, so that the limit holds.
    return timed(1, [&] {
        if (check_open() < 0)
            return -1;
        return recv_from_retry(fd, buffer, length, 0, from, from_length);
    });
}

int TimedSocket::send_to_raw(const void* data, uint32_t length, const struct sockaddr* to, socklen_t to_length)
{
    return timed(2, [&] { return Socket::send_to_raw(data, length, to, to_length); });
}

int TimedSocket::connect_cancellable(const IPAddress& address, SocketCancelFn cancel, void* user)
{
    if (check_open() < 0)
        return -1;
    if (!address.valid) {
        errno = EINVAL;
        return -1;
    }
    timed_out = 0;
    uint64_t start = ut_monotonic_ms();
    for (;;) {
        saved_errno = 0;
        // Uses up to the whole limit by itself. With 500 ms and no answer it returns EINPROGRESS
        // after 500; wait_ready then finds nothing left, polls once with 0 and reports the
        // time-out. With a limit of 0 it returns at once and the waiting happens below in slices,
        // with the callback asked before each.
        if (ConnectWithTimeout(fd, address.sockaddr_ptr(), address.length, timeout) == 0)
            return 0;
        if (errno != EAGAIN && errno != EINPROGRESS && errno != EALREADY)
            return -1;
        if (cancel != nullptr && !cancel(user))
            return -1;
        int state = wait_ready(3, start);
        if (state == 1) {
            sockaddr_storage peer;
            socklen_t n = sizeof peer;
            // Readiness does not prove a connection, since a failed one is writable too.
            // getpeername succeeds only when there is a peer.
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) == 0)
                return 0;
            saved_errno = ENOTCONN;
            return -1;
        }
        if (state != 2)
            return -1;
    }
}

// ---- SocketPollSet ----------------------------------------------------------

namespace {

void delete_all(Socket_list* list)
{
    // Deletes the list entries only; their descriptors stay open.
    while (Socket* s = list->take_first())
        delete s;
}

void remove_fd(Socket_list* list, int fd)
{
    Socket_iter it(list);
    while (Socket* s = it.next()) {
        if (s->fd == fd) {
            // Removes the first entry with this number and stops, so a second entry with the same
            // number would stay.
            delete s;
            return;
        }
    }
}

// Fills out in list order, and sort_out matches results to entries by that position alone. The
// list must not change in between, and out needs room for list_size entries.
size_t add_pollfds(Socket_list* list, short events, pollfd* out)
{
    size_t n = 0;
    Socket_iter it(list);
    while (Socket* s = it.next()) {
        out[n].fd = s->fd;
        out[n].events = events;
        out[n].revents = 0;
        n++;
    }
    return n;
}

size_t list_size(Socket_list* list)
{
    size_t n = 0;
    Socket_iter it(list);
    while (it.next() != nullptr)
        n++;
    return n;
}

// Keeps ready entries, moves failed ones to errors, deletes the rest.
size_t sort_out(Socket_list* list, short wanted, const pollfd* results, Socket_list* errors)
{
    size_t n = 0;
    Socket_iter it(list);
    while (Socket* s = it.next()) {
        // The index advances for each entry, including those moved or deleted, or later sockets
        // would get a neighbour's result.
        short revents = results[n++].revents;
        // Tested first, so a socket that is both readable and failed goes to errors. A hang-up
        // alone counts as ready, because the next call on the socket reveals the end.
        if (revents & (POLLERR | POLLNVAL)) {
            s->unlink();
            errors->append(s);
        } else if ((revents & (wanted | POLLHUP)) == 0) {
            delete s;
        }
    }
    return n;
}

}  // namespace

SocketPollSet::SocketPollSet() : cancel(nullptr) {}

SocketPollSet::~SocketPollSet()
{
    delete_all(&read_set);
    delete_all(&write_set);
    delete_all(&error_set);
}

// The read and write sets are input and output at once: afterwards they hold only ready entries,
// and after a time-out they are empty, so refill them before the next call. Failed entries are
// added to error_set, which is not cleared here. If poll itself fails, the sets stay as they were.
int SocketPollSet::poll(int64_t timeout_us)
{
    size_t readers = list_size(&read_set);
    size_t total = readers + list_size(&write_set);
    pollfd* fds = static_cast<pollfd*>(ut_malloc_or_die((total ? total : 1) * sizeof(pollfd)));
    add_pollfds(&read_set, POLLIN | POLLERR, fds);
    add_pollfds(&write_set, POLLOUT | POLLERR, fds + readers);
    // Fractions of a millisecond are dropped: 1500 gives 1 ms, and 999 gives 0, which only looks
    // without waiting.
    int64_t remaining_ms = timeout_us / 1000;
    int result;
    if (cancel == nullptr) {
        result = PollRetry(fds, nfds_t(total), int(remaining_ms > INT32_MAX ? INT32_MAX : remaining_ms));
    } else {
        for (;;) {
            result = PollRetry(fds, nfds_t(total), 0);
            // Nothing sleeps here: the callback is charged 300 ms per call and has to spend them
            // itself. A limit of 1000 ms polls with 1000, 700, 400 and 100 left. The callback is
            // not asked once something is ready, and a 0 from it ends the wait.
            if (result != 0 || !cancel(300) || remaining_ms <= 300)
                break;
            remaining_ms -= 300;
        }
    }
    if (result < 0) {
        ut_free(fds);
        return -1;
    }
    sort_out(&read_set, POLLIN, fds, &error_set);
    // The write results start after the readers, matching the offset used when the array was
    // filled.
    sort_out(&write_set, POLLOUT, fds + readers, &error_set);
    ut_free(fds);
    return result;
}

// Drops the entry from the set without closing the descriptor; an unknown number changes nothing.
void SocketPollSet::remove_from_read_set(int fd)
{
    remove_fd(&read_set, fd);
}

void SocketPollSet::remove_from_write_set(int fd)
{
    remove_fd(&write_set, fd);
}
