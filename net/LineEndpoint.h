// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The endpoint of the line connection: the socket and what carries the bytes over it
// (the socket itself, or TLS over it), with the lines read from it. It looks the host up,
// connects to the first address that accepts, runs the TLS handshake (from the first byte
// or after STLS), sends and reads lines, and closes; every wait goes through the
// connection's waits. It keeps the number of the last socket error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/HostLookup.h"
#include "net/LineReader.h"
#include "net/LineWaits.h"
#include "net/PeerCertificate.h"
#include "net/PosixSocket.h"
#include "net/ProtocolTrace.h"
#include "net/TlsSession.h"
#include "net/Transport.h"

namespace ovrilo::net {

class LineEndpoint {
public:
    // One line, line end included, may hold this many bytes (the line reader's limit),
    // and a text to send must be shorter. POP3 replies are at most 512 bytes (RFC 1939)
    // and header lines should be at most 998 (RFC 5322, 2.1.1): the room is for broken
    // servers, the cap keeps a hostile one from growing a line without end.
    static constexpr size_t kLineBufferSize = 65536;
    static_assert(kLineBufferSize == LineReader::kMaxLine);

    // What the owner is told; each may be unset. A handler may raise: the exception
    // leaves the call that ran it, unless stated otherwise.
    struct Events {
        std::function<void(uint8_t level, const std::string& text)> status;
        // The connection opened (true) or ended (false); told before anything else.
        std::function<void(bool connected)> connectedChanged;
        // The connection is ready for lines; what it raises is dropped.
        std::function<void()> connected;
        std::function<void()> connectionFailed;
        std::function<void()> disconnected;
        std::function<void()> hostResolved;
        // The host has no address: true when the handler changed something worth a retry.
        std::function<bool()> invalidHost;
        std::function<void(TraceDirection, std::string_view)> trace;
    };

    // Where to connect and how. Read afresh at each step of Connect, as a handler run by
    // one step may change it for the next (a host that had no address).
    struct Target {
        std::string host;  // a name, a dotted IPv4 or an IPv6 address
        int port = 0;
        bool implicitTls = false;
        std::string tlsFingerprint;  // the pinned certificate's SHA-256, or empty
        std::string bindAddress;     // numeric; empty: the system's choice
    };

    // Takes the socket notifications of `waits`, which must outlive the endpoint.
    LineEndpoint(LineWaits& waits, Events events);
    // Closes the socket without a word to anybody.
    ~LineEndpoint();
    LineEndpoint(const LineEndpoint&) = delete;
    LineEndpoint& operator=(const LineEndpoint&) = delete;

    // Opens the first socket, closed with a reset. Raises nothing: a socket that could not
    // be opened shows as !Open() and LastError.
    void OpenFirst() { OpenFresh(true); }
    bool Open() const { return fd_ >= 0; }
    bool Connected() const { return phase_ == Phase::Connected; }
    int LastError() const { return lastError_; }
    // ESockError with the text of the last socket error unless it is `expected` (or no
    // socket error at all).
    void RaiseUnless(int expected);
    // "10061:Connection refused"; "" for 0; "Unknown Error No. ..." for an unknown number.
    std::string ErrorText(int number);

    // ESockError "Already connected", "Host Lookup Timed Out", "Host Lookup Canceled",
    // "Null Remote Address", "Connection Timed out", "Connection Canceled", "Connection
    // Failed", "Bad local address", a TLS text (ECertificateRejected for a refused
    // certificate), or a socket error text. EAbortError when the owner went meanwhile.
    void Connect(const std::function<Target()>& target);
    // STLS after the server's go-ahead: see TPowersock::UpgradeToTls.
    void UpgradeToTls(const std::string& host, const std::string& tlsFingerprint);
    // Closes, opens a fresh socket for the next Connect, and tells `disconnected`.
    // ESockError only when closing fails.
    void Close();
    // From now on a close opens no fresh socket and tells nobody: the owner is going.
    void Retire() { retired_ = true; }
    // Gives up a host lookup in progress.
    void AbandonLookup() { lookup_.Abandon(); }

    // EAbortError `aborted` on a cancel; ESockError for a socket failure.
    void Send(const char* bytes, size_t length, const char* aborted);
    // One line, line end included; empty when the peer closed. EAbortError `aborted`;
    // ESockError "Line too long" (the connection is closed); TLS and socket texts.
    std::string ReadLine(const char* aborted);
    // Whether a byte is waiting, received already or in the socket. Raises nothing.
    bool DataAvailable();
    // Drops what was received and one read of what the socket holds. Raises nothing.
    void ClearInput();
    // The TLS version and cipher of the open connection; empty without TLS.
    std::string TlsDescription() const;

private:
    enum class Phase { Idle, Resolving, Connecting, Handshaking, Connected, Upgrading };
    enum class Lookup { Found, NoAddress, TimedOut, Canceled };

    void Status(uint8_t level, const std::string& text);
    void SetPhase(Phase phase);
    void OpenFresh(bool resetOnClose);
    // A socket whose connect failed or was abandoned cannot connect again: a fresh one.
    void Replace();
    Lookup Resolve(const std::string& host);
    bool ConnectTo(const Address& address, uint16_t port, std::string& failure, bool& inWait);
    void ConnectCompleted();
    void StartTls(const std::string& host, const std::string& tlsFingerprint);
    std::string RunHandshake();
    PeerCertificate RefusedCertificate() const;
    [[noreturn]] void TlsBroken();
    Transport& Io();
    LineWaits::For TransportWait(LineWaits::For plain);
    Wake Await(LineWaits::For what);
    void IdleReadable();
    void ClosedByPeer(int error);
    int TurnLeftMs() const;

    LineWaits& waits_;
    Events events_;
    int fd_ = -1;
    Address::Family family_ = Address::Family::IPv4;
    bool resetOnClose_ = false;  // linger 0 (a close resets): only the first socket
    PlainTransport plain_;
    std::unique_ptr<TlsSession> tls_;  // made after the TCP connect (or STLS)
    LineReader reader_;
    HostLookup lookup_;
    std::vector<Address> remote_;  // the addresses to try, in order
    Phase phase_ = Phase::Idle;
    int lastError_ = 0;  // the number of the last failed socket call
    bool lastEventOk_ = false;
    bool implicitTls_ = false;  // this Connect is to do the TLS handshake
    bool retired_ = false;
    // Gone with the endpoint: a call that ran a handler finds out whether it still may
    // touch its fields.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace ovrilo::net
