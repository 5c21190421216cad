// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TLS on the client side of one non-blocking TCP endpoint (RFC 8314, implicit TLS): the
// handshake with the server's certificate checked against the system's trust store and
// the host name, then reading and writing application bytes. Nothing here waits: a call
// that needs the socket reports would-block (10035), and WantsWrite() says whether the
// caller should wait for the socket to become writable rather than readable.
//

#include <cstddef>
#include <memory>
#include <string>

#include "net/PeerCertificate.h"
#include "net/Transport.h"

namespace ovrilo::net {

// The error number Receive and Send report for a failure of TLS itself (a corrupt
// record, an alert from the server); ErrorText() says which. Outside the socket numbers.
inline constexpr int kErrTls = 30001;

// An extra CA certificate file (PEM) trusted besides the system's store, for test
// servers with a private CA. It never turns verification off.
inline constexpr const char* kExtraCaFileVariable = "OVRILO_EXTRA_CA_FILE";

class TlsSession final : public Transport {
public:
    enum class Failure {
        None,
        Setup,        // the local TLS setup failed (e.g. the extra CA file is unusable)
        Certificate,  // the server's certificate was not accepted
        Socket,       // the socket failed: SocketError()
        Closed,       // the server closed the connection
        Protocol,     // TLS itself failed (an alert, a bad record)
    };

    // A session for the connected socket `fd`, whose certificate must be valid for
    // `host` (a DNS name, or an IPv4 or IPv6 address that must be one of the certificate's
    // IP addresses). Setup failures are reported by the first Handshake().
    //
    // `pinnedSha256` (32 bytes; empty: none) is the SHA-256 digest of the one certificate
    // the user trusts for this server. It takes the place of the certificate authority,
    // and of nothing else: exactly that certificate is accepted without a CA, any other
    // one is refused even when a CA vouches for it, and the pinned one must still name
    // `host` and be within its validity. The pin says who vouches for the key (the user,
    // who looked at it); it does not make a certificate good for a host it does not name,
    // and an expired certificate is one its owner no longer stands behind (a self-signed
    // certificate cannot be revoked: expiry is the only end it has).
    TlsSession(int fd, const std::string& host, const std::string& pinnedSha256 = {});
    ~TlsSession() override;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Carries the handshake on as far as the socket allows. Failed: see Why() and
    // ErrorText(); nothing of the application has been sent then.
    Step Handshake() override;
    bool Established() const { return established_; }

    // Like ReceiveBytes: up to `length` decrypted bytes; value 0: the server closed.
    // Raises nothing: a failure of TLS itself is kErrTls, ErrorText() says which.
    SysResult Receive(char* buffer, size_t length) override;
    // Like SendBytes: sends a part of the bytes, or would-block.
    SysResult Send(const char* bytes, size_t length) override;
    Want NextWait(Want) const override { return wantsWrite_ ? Want::Writable : Want::Readable; }
    // Held decrypted inside TLS, or the end of the stream (or a failure) was seen.
    bool InputReady() const override;
    // Tells the server the session ends (close_notify), without waiting for its answer.
    void Shutdown() override;

    Failure Why() const { return failure_; }
    int SocketError() const { return socketError_; }
    // What failed, in the words of the TLS library ("certificate has expired").
    const std::string& ErrorText() const { return errorText_; }
    // The protocol version and cipher, e.g. "TLSv1.3, TLS_AES_256_GCM_SHA384".
    std::string Description() const;
    // The server's certificate and why it was refused, after a Failure::Certificate that
    // came from checking it (empty `sha256` otherwise).
    const PeerCertificate& RefusedCertificate() const;
    // "certificate subject ..., issuer ..." of the server's certificate, as OpenSSL writes
    // names in one line; empty before the handshake.
    std::string PeerNames() const;

    struct Impl;

private:
    // Turns the outcome of one TLS call into would-block or a failure.
    Step Outcome(int result);
    void Fail(Failure why, std::string text);

    std::unique_ptr<Impl> d_;
    bool established_ = false;
    bool eof_ = false;
    bool wantsWrite_ = false;
    Failure failure_ = Failure::None;
    int socketError_ = 0;
    std::string errorText_;
};

}  // namespace ovrilo::net
