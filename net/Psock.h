// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TPowersock: a line-oriented TCP client connection with call-and-return operations
// whose waits keep the user interface alive (they run the thread's event loop until
// the socket, the time-out timer or a cancel wakes them; they never spin).

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Errors.h"
#include "net/LineErrors.h"
#include "net/NotifyEvents.h"
#include "net/PeerCertificate.h"
#include "net/ProtocolTrace.h"
#include "net/SocketErrors.h"
#include "net/ThreadTimer.h"
#include "net/WordHelper.h"

namespace ovrilo::net {
class LineEndpoint;
class LineWaits;
}  // namespace ovrilo::net

// What raises what: every call below that talks to the network raises ESockError for a
// socket failure (with the SocketErrorStr text) unless stated otherwise; EAbortError
// (an ESockError) means a cancel, a time-out or the destruction of the component ended
// the wait; the general Exception is used where stated.
class TPowersock : public QObject {
    Q_OBJECT
public:
    explicit TPowersock(QObject* owner = nullptr);
    ~TPowersock() override;

    // Published properties.
    std::string Host;  // a host name, a dotted IPv4 address or an IPv6 address
    int Port = 0;
    int TimeOut = 0;  // milliseconds for each single wait; 0 = never time out
    int ReportLevel = 0;
    // TLS from the first byte (RFC 8314): Connect completes only once the handshake has
    // verified the server's certificate against the system's trust store and `Host`.
    bool ImplicitTls = false;
    // The SHA-256 digest (32 bytes) of the one certificate the user trusts for this server,
    // in place of a certificate authority (see TlsSession); empty: the CAs decide.
    std::string TlsFingerprint;
    // The local address the connection leaves from, numeric ("127.0.0.2", "::1"); empty:
    // the system's choice. An address of the other family than the server's is not used.
    std::string BindAddress;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    THandlerEvent OnInvalidHost;
    TOnHostResolved OnHostResolved;
    TOnStatus OnStatus;
    // Every text written and every line read, as it passes, and what a TLS handshake
    // settled: for a transcript (ProtocolTrace). Unset: nothing is traced.
    std::function<void(ovrilo::net::TraceDirection, std::string_view)> OnTrace;
    TNotifyEvent OnConnectionFailed;
    THandlerEvent OnConnectionRequired;

    bool Connected() const { return connected_; }
    const std::string& Status() const { return status_; }
    // The number of the last socket error (Windows Sockets numbering); 0: none yet.
    int LastErrorNumber() const;
    // Whether the time-out timer ended the last wait (cleared when the next wait starts).
    bool TimedOut() const;
    // The TLS version and cipher of the open connection; empty without TLS.
    std::string TlsDescription() const;

    // Looks `Host` up (both address families) and connects to the first of its addresses
    // that accepts, in the resolver's order. ESockError "Already connected", "Host Lookup
    // Timed Out", "Host Lookup Canceled", "Null Remote Address", "Connection Timed out",
    // "Connection Canceled", "Connection Failed", a TLS text (ECertificateRejected for a refused
    // certificate), or a socket error text.
    virtual void Connect();
    // Turns the open plain connection into TLS (RFC 2595, 4: after the server's go-ahead
    // to STLS): the handshake and the certificate check exactly as for ImplicitTls. Refuses
    // while any byte of the server is held unread, in the line reader or the socket (text
    // sent before the handshake is no part of the protected session and may be an
    // attacker's): the connection is dropped then. ESockError "Plaintext after the TLS
    // go-ahead", "TLS already active", "Not Connected", "Connection Timed out",
    // "Connection Canceled" or a TLS text; the connection is closed on every failure.
    void UpgradeToTls();
    // Closes the endpoint; ESockError only when closing it fails.
    virtual void Disconnect();
    // Writeln, then ReadLn: raises what they raise.
    virtual std::string Transaction(const std::string& command);
    // Cancels the wait in progress; raises nothing itself.
    virtual void Abort();

    // The general Exception "Not Connected" unless connected (after OnConnectionRequired).
    void CertifyConnect();
    // Raises nothing.
    void Cancel();
    // EAbortError "Socket send aborted" on a cancel; ESockError for a socket failure.
    void SendBuffer(const char* bytes, uint16_t length);
    // ESockError "Text too long to send" for 65,536 bytes or more; else as SendBuffer.
    void Write(const std::string& text);
    void Writeln(const std::string& text);
    // One line, line end included; empty when the peer closed. EAbortError "Socket readln
    // aborted"; ESockError "Line too long" (the connection is closed); TLS and socket texts.
    std::string ReadLn();
    // Raises nothing: whether a byte is waiting, received already or in the socket.
    bool DataAvailable();
    // Raises nothing: drops what was received and one read of what the socket holds.
    void ClearInput();
    // ESockError only when closing the endpoint fails (it is replaced all the same).
    void RequestCloseSocket();
    // Raises nothing (handler exceptions are swallowed).
    void StatusMessage(uint8_t level, const std::string& text);
    // ESockError with the text of the last socket error unless it is `expected`.
    std::string ErrorManager(int expected);
    // Raises nothing.
    std::string SocketErrorStr(int number);

protected:
    bool connected_ = false;  // mirrors the endpoint: written only when it tells a change
    std::string status_;

    // Time-out timer steps: each single wait runs the timer afresh.
    void TimerOn();
    void TimerOff();
    void TimerFired();
    void InitWinsock();
    // Runs `work` on a thread of its own while this call waits for it as a read waits for
    // the socket: the window stays alive, and a cancel (Abort), the time-out, the
    // component's destruction and the application's quit end the wait as they end a
    // read, with EAbortError `abortText`. The work then finishes in the background with
    // nobody waiting for it: it must own everything it touches.
    void RunAside(std::function<void()> work, const char* abortText);
    // ReadLn without the trace: for lines that are the user's mail, not the dialogue.
    std::string ReadLine();

private:
    // The parts the connection is made of: its waits, and its endpoint (connecting, TLS,
    // the lines), which waits through them.
    struct Impl;
    ovrilo::net::LineEndpoint& Endpoint() const;
    ovrilo::net::LineWaits& Waits() const;

    bool destroying_ = false;
    std::unique_ptr<Impl> d_;
};
