#pragma once
// TLS on the client side of one non-blocking TCP endpoint (RFC 8314, implicit TLS): the
// handshake with the server's certificate checked against the system's trust store and
// the host name, then reading and writing application bytes. Nothing here waits: a call
// that needs the socket reports would-block (10035), and WantsWrite() says whether the
// caller should wait for the socket to become writable rather than readable.
//
// Reading keeps the line connection's rule that nothing past a line's LF is taken: the
// decrypted bytes are held here, Peek shows them and Take removes them, as MSG_PEEK and
// recv do for a plain socket.

#include <cstddef>
#include <memory>
#include <string>

#include "net/PosixSocket.h"

namespace ovrilo::net {

// The error number Peek, Take and Send report for a failure of TLS itself (a corrupt
// record, an alert from the server); ErrorText() says which. Outside the socket numbers.
inline constexpr int kErrTls = 30001;

// An extra CA certificate file (PEM) trusted besides the system's store, for test
// servers with a private CA. It never turns verification off.
inline constexpr const char* kExtraCaFileVariable = "OVRILO_EXTRA_CA_FILE";

class TlsSession {
public:
    enum class Step { Done, WouldBlock, Failed };
    enum class Failure {
        None,
        Setup,        // the local TLS setup failed (e.g. the extra CA file is unusable)
        Certificate,  // the server's certificate was not accepted
        Socket,       // the socket failed: SocketError()
        Closed,       // the server closed the connection
        Protocol,     // TLS itself failed (an alert, a bad record)
    };

    // A session for the connected socket `fd`, whose certificate must be valid for
    // `host` (a DNS name, or a dotted IPv4 address that must be one of the certificate's
    // IP addresses). Setup failures are reported by the first Handshake().
    TlsSession(int fd, const std::string& host);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Carries the handshake on as far as the socket allows. Failed: see Why() and
    // ErrorText(); nothing of the application has been sent then.
    Step Handshake();
    bool Established() const { return established_; }

    // Like PeekBytes: up to `length` bytes, taken from the server until a LF is among
    // them, `length` are held, or the socket has nothing more. value 0: the server closed.
    SysResult Peek(char* buffer, size_t length);
    // Removes up to `length` bytes of those that Peek has shown.
    SysResult Take(char* buffer, size_t length);
    // Like SendBytes: sends a part of the bytes, or would-block.
    SysResult Send(const char* bytes, size_t length);

    // Whether bytes can be read without waiting on the socket: held here already, held
    // decrypted inside TLS, or the end of the stream was seen.
    bool InputReady() const;
    // Drops the bytes held here.
    void DiscardInput();
    // After would-block: the socket must become writable (else readable) to go on.
    bool WantsWrite() const { return wantsWrite_; }

    // Tells the server the session ends (close_notify), without waiting for its answer.
    void Shutdown();

    Failure Why() const { return failure_; }
    int SocketError() const { return socketError_; }
    // What failed, in the words of the TLS library ("certificate has expired").
    const std::string& ErrorText() const { return errorText_; }
    // The protocol version and cipher, e.g. "TLSv1.3, TLS_AES_256_GCM_SHA384".
    std::string Description() const;

private:
    struct Impl;
    // Turns the outcome of one TLS call into would-block or a failure.
    Step Outcome(int result);
    void Fail(Failure why, std::string text);
    size_t Held() const { return input_.size() - inputStart_; }

    std::unique_ptr<Impl> d_;
    std::string input_;  // decrypted bytes, the first inputStart_ of them already taken
    size_t inputStart_ = 0;
    bool established_ = false;
    bool eof_ = false;
    bool wantsWrite_ = false;
    Failure failure_ = Failure::None;
    int socketError_ = 0;
    std::string errorText_;
};

}  // namespace ovrilo::net
