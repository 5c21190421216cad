// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/PosixSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace ovrilo::net {

namespace {

// Wraps the system's TCP socket calls so that callers get a value or a Windows Sockets error
// number instead of errno. A descriptor comes from OpenEndpoint, may be bound, and is then
// connected; once a pending connect ends, PendingError tells its outcome, and sending and
// receiving follow. Nothing is remembered here between calls: the caller owns the descriptor and
// gives it back through CloseEndpoint. AllowReceiveWaits changes the socket's own mode, which is
// why the plain receive and the send ask not to wait on each call.
struct ErrnoMapping {
    int native;
    int winsock;
};

// Linux errno values differ from the BSD numbers the Windows Sockets numbering is
// built on (ECONNREFUSED is 111 here, 61 there), so the mapping is spelled out.
constexpr ErrnoMapping kErrnoMap[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    // Sending after the peer went away: the table's nearest text.
    {EPIPE, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

SysResult Failed()
{
    // errno must still be that of the failed call, so no other system call may come between the
    // two.
    return SysResult{-1, SocketErrorFromErrno(errno)};
}

SysResult ReceiveWith(int fd, char* buffer, size_t length, int flags)
{
    ssize_t n;
    do {
        n = ::recv(fd, buffer, length, flags);
    } while (n < 0 && errno == EINTR);
    // A count of 0 with error 0 is no failure: for a non-empty buffer it means the peer has closed
    // its side.
    return n < 0 ? Failed() : SysResult{static_cast<long>(n), 0};
}

}  // namespace

int SocketErrorFromErrno(int errnoValue)
{
    if (errnoValue == 0) return 0;
    if (errnoValue == EWOULDBLOCK) return kErrWouldBlock;
    // Several native values may share one number (EACCES and EPERM both give 10013), so the
    // mapping cannot be turned back into errno.
    for (const auto& m : kErrnoMap) {
        if (m.native == errnoValue) return m.winsock;
    }
    // EPROTO, 71 on Linux, has no row and comes out as 20071.
    return kUnmappedErrorBase + errnoValue;
}

SysResult OpenEndpoint(Address::Family family, bool resetOnClose)
{
    const int domain = family == Address::Family::IPv6 ? AF_INET6 : AF_INET;
    // Both flags are set as the socket is created, so a program started from another thread in
    // between cannot inherit the descriptor.
    const int fd = ::socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return Failed();
    if (resetOnClose) {
        const linger l{1, 0};
        if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
            // Taken before the close, which may overwrite errno.
            const SysResult r = Failed();
            ::close(fd);
            return r;
        }
    }
    return SysResult{fd, 0};
}

namespace {

// `storage` must come in zeroed: the IPv6 flow label and scope are not set here. The port is
// converted to network order, while the address bytes already are in it.
socklen_t FillSockaddr(sockaddr_storage& storage, const Address& address, uint16_t port)
{
    socklen_t length;
    if (address.family == Address::Family::IPv6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(port);
        std::memcpy(&sa->sin6_addr, address.bytes.data(), 16);
        length = sizeof *sa;
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(port);
        std::memcpy(&sa->sin_addr, address.bytes.data(), 4);
        length = sizeof *sa;
    }
    return length;
}

}  // namespace

SysResult BindEndpoint(int fd, const Address& address)
{
    sockaddr_storage storage{};
    // Port 0 lets the kernel choose a free one.
    const socklen_t length = FillSockaddr(storage, address, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0)
        return SysResult{0, 0};
    return Failed();
}

SysResult ConnectEndpoint(int fd, const Address& address, uint16_t port)
{
    sockaddr_storage storage{};
    const socklen_t length = FillSockaddr(storage, address, port);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return SysResult{0, 0};
    // Caught before Failed(), whose table would give 10036 and not the 10035 callers test for.
    if (errno == EINPROGRESS) return SysResult{-1, kErrWouldBlock};
    return Failed();
}

int PendingError(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so a second call no longer reports the same error.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return SocketErrorFromErrno(errno);
    return SocketErrorFromErrno(err);
}

SysResult ReceiveBytes(int fd, char* buffer, size_t length)
{
    return ReceiveWith(fd, buffer, length, MSG_DONTWAIT);
}

SysResult AllowReceiveWaits(int fd, int sliceMs)
{
    // The socket itself becomes blocking: only a blocking receive sleeps, and it then
    // wakes at most once a slice through the receive time-out. The calls that must not
    // wait pass MSG_DONTWAIT.
    timeval slice{};
    // 1500 ms becomes 1 s and 500000 µs. `sliceMs` must be above 0: a zero time-out means waiting
    // without limit.
    slice.tv_sec = sliceMs / 1000;
    slice.tv_usec = (sliceMs % 1000) * 1000;
    // Set before the socket turns blocking: if this fails, the socket is still non-blocking and no
    // receive can sleep unbounded.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0) return Failed();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Failed();
    return SysResult{0, 0};
}

SysResult ReceiveBytesWithin(int fd, char* buffer, size_t length)
{
    // With no flag the socket's own mode decides; a time-out that runs out shows as EAGAIN and so
    // as 10035.
    return ReceiveWith(fd, buffer, length, 0);
}

SysResult SendBytes(int fd, const char* bytes, size_t length)
{
    ssize_t n;
    do {
        // May take fewer bytes than `length`; the caller sends the rest. A closed peer gives
        // EPIPE, reported as 10058.
        n = ::send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? Failed() : SysResult{static_cast<long>(n), 0};
}

SysResult CloseEndpoint(int fd)
{
    // On Linux the descriptor is released even when close reports an error, so it is
    // never retried (a retry could close a descriptor opened meanwhile).
    return ::close(fd) == 0 ? SysResult{0, 0} : Failed();
}

std::optional<Address> ParseNumericAddress(const char* text)
{
    Address result;
    // Short forms count too: "127.1" is read as 127.0.0.1. The result is already in network order.
    const in_addr_t a = ::inet_addr(text);
    if (a != INADDR_NONE) {
        std::memcpy(result.bytes.data(), &a, 4);
        return result;
    }
    in6_addr a6{};
    if (::inet_pton(AF_INET6, text, &a6) == 1) {
        result.family = Address::Family::IPv6;
        std::memcpy(result.bytes.data(), &a6, 16);
        return result;
    }
    return std::nullopt;
}

bool BytesWaiting(int fd)
{
    char byte;
    ssize_t n;
    do {
        // Peeking leaves the byte for the next receive. A closed peer (0) and an error both read
        // as nothing waiting.
        n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

bool AwaitReadable(int fd, int timeoutMs)
{
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    // An error or hang-up on the socket also counts as readable, and the next receive tells which
    // it was. A time-out or a failed poll gives false.
    return ::poll(&p, 1, timeoutMs) > 0;
}

}  // namespace ovrilo::net
