// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// IPv4 and IPv6 TCP endpoints over POSIX sockets; no call here blocks unless it says so. Every
// failure is reported as a Windows Sockets error number (10000 + the BSD number, 10035 for "would
// block"), the numbering the line connection's error texts are keyed by.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovrilo::net {

// Error numbers the callers test for by value.
inline constexpr int kErrWouldBlock = 10035;
inline constexpr int kErrNotConnected = 10057;
// Native errors without a Windows Sockets counterpart are reported from this base on,
// so they can never be mistaken for a row of the error table ("Unknown Error No. ...").
inline constexpr int kUnmappedErrorBase = 20000;

// The outcome of one system call: value >= 0 when error == 0.
struct SysResult {
    long value = 0;
    int error = 0;  // 0, or a Windows Sockets error number
};

// Maps a native errno value to the Windows Sockets numbering.
int SocketErrorFromErrno(int errnoValue);

// An IPv4 or IPv6 address, in network byte order.
struct Address {
    enum class Family { IPv4, IPv6 };
    Family family = Family::IPv4;
    std::array<uint8_t, 16> bytes{};  // IPv4: the first 4

    friend bool operator==(const Address&, const Address&) = default;
};

// A new non-blocking, close-on-exec stream endpoint of `family`. With resetOnClose the
// close sends a reset instead of an orderly shutdown (linger on, 0 seconds).
SysResult OpenEndpoint(Address::Family family, bool resetOnClose);

// Gives the endpoint this local address (any port) before it connects.
SysResult BindEndpoint(int fd, const Address& address);

// Starts a connect; "in progress" is reported as would-block (10035), the normal case:
// completion shows as writability, and PendingError then tells the outcome.
SysResult ConnectEndpoint(int fd, const Address& address, uint16_t port);

// The error that ended a non-blocking connect (0 when it succeeded).
int PendingError(int fd);

// Takes up to `length` pending bytes. Never blocks.
SysResult ReceiveBytes(int fd, char* buffer, size_t length);

// Lets ReceiveBytesWithin sleep in a connected socket for bytes to come, at most about
// `sliceMs` a call (the kernel rounds up to its clock tick). Every other call here stays
// non-blocking: each asks for that itself.
SysResult AllowReceiveWaits(int fd, int sliceMs);

// As ReceiveBytes, but when nothing has arrived yet it sleeps for the first bytes, at
// most one slice of AllowReceiveWaits, and reports would-block (10035) if none came.
SysResult ReceiveBytesWithin(int fd, char* buffer, size_t length);

// Sends without blocking and without SIGPIPE on a closed peer.
SysResult SendBytes(int fd, const char* bytes, size_t length);

SysResult CloseEndpoint(int fd);

// Whether the peer's bytes wait in the socket, not yet taken. Never blocks.
bool BytesWaiting(int fd);

// Sleeps until bytes (or the peer's close) are waiting, at most `timeoutMs`. True when
// they are. Processes no events: for waits far shorter than a user notices.
bool AwaitReadable(int fd, int timeoutMs);

// A dotted IPv4 address (inet_addr rules) or an IPv6 address in its text form; nothing
// when the text is neither.
std::optional<Address> ParseNumericAddress(const char* text);

}  // namespace ovrilo::net
