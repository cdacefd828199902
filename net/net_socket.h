#ifndef NET_SOCKET_H
#define NET_SOCKET_H

// Socket descriptors behind virtual operations, with a timed and cancellable
// form, a poll set, and the interrupt-safe system-call wrappers.

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include "net/net_address.h"
#include "utils/etc/ut_list.h"


// The result of last_error: code 0 and the system error number.
struct SocketError {
    int code;
    int native;
};

// Answers 0 to stop the operation.
typedef int (*SocketCancelFn)(void* user);

class Socket : public c_utils_link {
public:
    // No descriptor.
    Socket();
    // A descriptor from socket(); kind follows the protocol.
    Socket(int family, int type, int protocol);
    // kind 1 UDP, 2 TCP, 3 local stream; IPv6 only when the machine has it.
    Socket(int kind, bool want_ipv6);
    // Adopts an open descriptor (blocking, not IPv6).
    Socket(int fd, int kind);
    // Takes over the other's descriptor (shared, not duplicated).
    Socket(const Socket& other);
    Socket& operator=(const Socket& other);
    bool operator==(const Socket& other) const { return fd == other.fd; }
    // Unlinks; never closes the descriptor.
    ~Socket() override;

    virtual int recv_from(void* buffer, uint32_t length, IPAddress& from);
    virtual int recv(void* buffer, uint32_t length);
    virtual int send_to(const void* data, uint32_t length, const IPAddress& to);
    // All bytes, or -1.
    virtual int send(const void* data, uint32_t length);
    virtual int send_all(const void* data, uint32_t length, SocketCancelFn cancel, void* user);
    // 0 the write side, 1 the read side, anything else both.
    virtual int shutdown(int how);
    // Closes the descriptor once.
    virtual int close();
    virtual int bind(const IPAddress& address);
    virtual int connect(const IPAddress& address);
    virtual int get_sock_name(IPAddress& address);
    virtual int get_peer_name(IPAddress& address);
    virtual int set_sock_opt(int level, int option, const void* value, socklen_t length);
    virtual int get_sock_opt(int level, int option, void* value, socklen_t* length);
    virtual int listen(int backlog);
    // accepted takes the new descriptor; 0 or -1.
    virtual int accept(IPAddress& peer, Socket& accepted);
    virtual const char* local_address_class();
    virtual int enable_broadcast();
    virtual int join_multicast_group(const IPAddress& group, const IPAddress& interface_address);
    virtual int set_blocking(bool want_blocking);
    virtual int set_no_delay(int on);
    virtual SocketError last_error();
    virtual int recv_from_raw(void* buffer, uint32_t length, struct sockaddr* from, socklen_t* from_length);
    virtual int send_to_raw(const void* data, uint32_t length, const struct sockaddr* to, socklen_t to_length);

    int fd;
    int closed;
    int kind;
    int ipv6;
    int blocking;

protected:
    // -1 with EBADF when there is no open descriptor, else 0.
    int check_open() const;
    // The send loop of send_all; between partial sends `wait` answers 1 to
    // go on, 0 to stop, -1 to fail.
    typedef int (*BetweenSends)(Socket* socket, SocketCancelFn cancel, void* user, void* context);
    int send_loop(const void* data, uint32_t length, SocketCancelFn cancel, void* user, BetweenSends wait,
                  void* context);
};

class Socket_list : public c_utils_list<Socket> {};
class Socket_iter : public c_utils_iter<Socket> {
public:
    explicit Socket_iter(Socket_list* list) : c_utils_iter<Socket>(list) {}
};

class TcpSocket : public Socket {
public:
    using Socket::Socket;
    ~TcpSocket() override;
};

// A socket whose blocking operations wait in 250 ms slices under a time-out
// counted from the start of each operation. The owner makes the descriptor
// non-blocking before wrapping it.
class TimedSocket : public Socket {
public:
    using Socket::Socket;
    explicit TimedSocket(const Socket& other);
    ~TimedSocket() override;

    int recv(void* buffer, uint32_t length) override;
    int send(const void* data, uint32_t length) override;
    int send_all(const void* data, uint32_t length, SocketCancelFn cancel, void* user) override;
    int connect(const IPAddress& address) override;
    int set_blocking(bool want_blocking) override;
    // {0, saved_errno} once when set, else {0, errno}.
    SocketError last_error() override;
    int recv_from_raw(void* buffer, uint32_t length, struct sockaddr* from, socklen_t* from_length) override;
    int send_to_raw(const void* data, uint32_t length, const struct sockaddr* to, socklen_t to_length) override;
    virtual int connect_cancellable(const IPAddress& address, SocketCancelFn cancel, void* user);

    // mode bit 0 readable, bit 1 writable. 1 ready, 2 keep waiting, 0 timed
    // out, 3 error. start_ms is a reading of ut_monotonic_ms().
    int wait_ready(int mode, uint64_t start_ms);

    int timeout = 0;  // milliseconds; 0 or negative: no limit
    int timed_out = 0;
    int saved_errno = 0;

private:
    template <class Operation>
    int timed(int wait_mode, Operation operation);
};

// Three socket sets; poll keeps the ready ones, deletes the others and
// moves failed ones to the error set.
class SocketPollSet {
public:
    SocketPollSet();
    ~SocketPollSet();
    SocketPollSet(const SocketPollSet&) = delete;
    SocketPollSet& operator=(const SocketPollSet&) = delete;

    // timeout in microseconds; the poll result or -1.
    int poll(int64_t timeout_us);
    void remove_from_read_set(int fd);
    void remove_from_write_set(int fd);

    Socket_list read_set;
    Socket_list write_set;
    Socket_list error_set;
    // Called with 300 while nothing is ready; answers 0 to stop.
    int (*cancel)(int milliseconds);
};

// connect under a limit in milliseconds (negative: none); 0 or -1. An
// interrupted connect, and under a limit one in progress, is waited for with
// poll under the remaining time and its outcome read from SO_ERROR; errno is
// EINPROGRESS when the time ran out while it is still being made.
int ConnectWithTimeout(int fd, const struct sockaddr* address, socklen_t length, int milliseconds);
// True for kernel releases 2.6.0 to 2.6.12, which need the scope id cleared.
bool KernelNeedsScopeCleared(const char* release);

// System calls that clear errno and repeat on EINTR.
int PollRetry(struct pollfd* fds, nfds_t count, int timeout_ms);
int RecvRetry(int fd, void* buffer, size_t length, int flags);
// Never raises SIGPIPE.
int SendRetry(int fd, const void* data, size_t length, int flags);
int SendToRetry(int fd, const void* data, size_t length, int flags, const struct sockaddr* to, socklen_t to_length);
// Polls in 500 ms slices until the descriptor has an event first.
int RecvFromWhenReadable(int fd, void* buffer, size_t length, int flags, struct sockaddr* from,
                         socklen_t* from_length);
int RecvMsgWhenReadable(int fd, struct msghdr* message, int flags);
int IoctlRetry(int fd, unsigned long request, void* argument);
int SelectRetry(int count, fd_set* read_set, fd_set* write_set, fd_set* error_set, struct timeval* timeout);
void CloseRetry(int fd);
// The new descriptor is close-on-exec.
int AcceptCloexec(int fd, struct sockaddr* peer, socklen_t* peer_length);

#endif
