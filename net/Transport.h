// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the line connection needs of the bytes beneath it: take what has arrived, send,
// and say what the socket must become before a would-block call can go on. The plain
// socket and TLS over it are the two kinds; the line reader and the waits do not know
// which one they have.

#include <cstddef>
#include <string>

#include "net/PosixSocket.h"

namespace ovrilo::net {

// What a would-block call needs of the socket before it is worth trying again.
enum class Want { Readable, Writable };

class Transport {
public:
    enum class Step { Done, WouldBlock, Failed };

    virtual ~Transport() = default;

    // Carries the setup on the connected socket on as far as it goes without waiting
    // (the TLS handshake); Done at once for the plain socket.
    virtual Step Handshake() = 0;
    // Takes up to `length` bytes that have arrived. value 0: the peer closed; would-block
    // (10035) when nothing is there yet. Never waits.
    virtual SysResult Receive(char* buffer, size_t length) = 0;
    // As Receive, but a transport that can sleep in the socket for the first bytes does
    // so for a short slice (far shorter than a user notices) before it reports
    // would-block; WaitsInReceive says whether this one does.
    virtual SysResult ReceiveWithin(char* buffer, size_t length) { return Receive(buffer, length); }
    virtual bool WaitsInReceive() const { return false; }
    // Sends a part of the bytes, or would-block. Never waits.
    virtual SysResult Send(const char* bytes, size_t length) = 0;
    // After a would-block: what the socket must become (`plain` is what the call itself
    // waits for; TLS may have to write before it can read on, and the other way round).
    virtual Want NextWait(Want plain) const = 0;
    // Whether Receive can give something (or the end) without the socket becoming
    // readable: bytes decrypted already wake no socket notifier.
    virtual bool InputReady() const = 0;
    // Says goodbye at this level (TLS close_notify), without waiting; the socket itself
    // belongs to the caller.
    virtual void Shutdown() = 0;
};

// The socket itself.
class PlainTransport final : public Transport {
public:
    void SetEndpoint(int fd)
    {
        fd_ = fd;
        waits_ = false;
    }
    // Lets ReceiveWithin sleep in the connected socket, at most `sliceMs` a call: one
    // system call takes a reply that has not come yet, where a wait and a read take two.
    // Left without when the socket refuses it.
    void AllowReceiveWaits(int sliceMs)
    {
        waits_ = ovrilo::net::AllowReceiveWaits(fd_, sliceMs).error == 0;
    }

    Step Handshake() override { return Step::Done; }
    SysResult Receive(char* buffer, size_t length) override
    {
        return ReceiveBytes(fd_, buffer, length);
    }
    SysResult ReceiveWithin(char* buffer, size_t length) override
    {
        return waits_ ? ReceiveBytesWithin(fd_, buffer, length) : ReceiveBytes(fd_, buffer, length);
    }
    bool WaitsInReceive() const override { return waits_; }
    SysResult Send(const char* bytes, size_t length) override
    {
        return SendBytes(fd_, bytes, length);
    }
    Want NextWait(Want plain) const override { return plain; }
    bool InputReady() const override { return false; }
    void Shutdown() override {}

private:
    int fd_ = -1;
    bool waits_ = false;
};

}  // namespace ovrilo::net
