// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/TlsFingerprint.h"
#include "net/PosixSocket.h"

namespace ovrilo::net {

namespace {

// What the socket calls of TLS need: the descriptor, and what the last one failed with.
struct SocketLink {
    int fd = -1;
    int lastError = 0;  // the socket error number of the last failed call made for TLS
};

}  // namespace

struct TlsSession::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    SocketLink link;
    std::string pin;  // the trusted certificate's SHA-256, or empty
    // Every error the library found in the certificate chain, in the order found.
    std::vector<int> errors;
    // Filled when the check refused the certificate.
    PeerCertificate refused;
    std::string refusalText;

    ~Impl()
    {
        SSL_free(ssl);  // frees the BIO as well
        SSL_CTX_free(ctx);
    }
};

namespace {

// The socket calls TLS makes are the line connection's own (PosixSocket) rather than
// the library's socket layer: that one writes with write(), which raises SIGPIPE on a
// closed peer and would end the program, where every send here uses MSG_NOSIGNAL.
int BioWrite(BIO* bio, const char* data, int length)
{
    auto* d = static_cast<SocketLink*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const SysResult r = SendBytes(d->fd, data, static_cast<size_t>(length));
    if (r.error == 0) return static_cast<int>(r.value);
    if (r.error == kErrWouldBlock)
        BIO_set_retry_write(bio);
    else
        d->lastError = r.error;
    return -1;
}

int BioRead(BIO* bio, char* data, int length)
{
    auto* d = static_cast<SocketLink*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const SysResult r = ReceiveBytes(d->fd, data, static_cast<size_t>(length));
    if (r.error == 0) return static_cast<int>(r.value);
    if (r.error == kErrWouldBlock)
        BIO_set_retry_read(bio);
    else
        d->lastError = r.error;
    return -1;
}

long BioCtrl(BIO*, int command, long, void*)
{
    // Nothing is buffered here, so a flush has nothing to do; other requests are unknown.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

int BioDestroy(BIO*)
{
    return 1;  // the descriptor belongs to the line connection
}

BIO_METHOD* SocketMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ovrilo socket");
        if (m == nullptr) return m;
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioCtrl);
        BIO_meth_set_create(m, BioCreate);
        BIO_meth_set_destroy(m, BioDestroy);
        return m;
    }();
    return method;
}

// The reason of the library's most recent error, e.g. "wrong version number".
std::string LibraryReason()
{
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return reason != nullptr ? reason : "unknown error";
}

// The most names of a certificate that are kept: enough for any real one, a bound for
// a hostile one.
constexpr size_t kMaxNamesShown = 100;

// Control bytes and bytes above ASCII of a DNS name in a certificate are shown as "?":
// a name there is ASCII (IA5String), and its bytes reach a window.
std::string AsciiShown(const unsigned char* data, int length)
{
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '?');
    return text;
}

std::string NameLine(const X509_NAME* name)
{
    std::string text;
    if (BIO* bio = BIO_new(BIO_s_mem())) {
        // One line, control characters escaped, the rest as UTF-8.
        X509_NAME_print_ex(bio, name, 0,
                           (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        if (length > 0) text.assign(data, static_cast<size_t>(length));
        BIO_free(bio);
    }
    return text;
}

std::string TimeLine(const ASN1_TIME* time)
{
    std::tm tm{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::vector<std::string> SubjectAltNames(X509* cert)
{
    std::vector<std::string> names;
    auto* all =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (all == nullptr) return names;
    const int count = sk_GENERAL_NAME_num(all);
    for (int i = 0; i < count; ++i) {
        if (names.size() == kMaxNamesShown) {
            names.push_back("... (" + std::to_string(count - i) + " more)");
            break;
        }
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(all, i);
        if (name->type == GEN_DNS) {
            names.push_back("DNS:" + AsciiShown(ASN1_STRING_get0_data(name->d.dNSName),
                                                ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD) {
            const int length = ASN1_STRING_length(name->d.iPAddress);
            const unsigned char* bytes = ASN1_STRING_get0_data(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = "?";
            if (length == 4 || length == 16)
                ::inet_ntop(length == 4 ? AF_INET : AF_INET6, bytes, text, sizeof text);
            names.push_back(std::string("IP:") + text);
        }
    }
    GENERAL_NAMES_free(all);
    return names;
}

std::string Sha256Of(X509* cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

unsigned ProblemOf(int error)
{
    switch (error) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return kCertSelfSigned;
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return kCertUnknownIssuer;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return kCertExpired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return kCertNotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return kCertWrongName;
        default:
            return kCertOtherProblem;
    }
}

TlsSession::Impl* SessionOf(X509_STORE_CTX* store)
{
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    return ssl != nullptr ? static_cast<TlsSession::Impl*>(SSL_get_app_data(ssl)) : nullptr;
}

// Notes each error of the chain and goes on, so that the check below sees all of them
// (the library alone would stop at the first).
int NoteError(int ok, X509_STORE_CTX* store)
{
    if (ok == 0)
        if (TlsSession::Impl* d = SessionOf(store))
            d->errors.push_back(X509_STORE_CTX_get_error(store));
    return 1;
}

// The library's chain check with every error noted, then the decision: without a pin
// the certificate must have no error at all, exactly as the library alone decides; with
// one, see the constructor's comment in the header.
int CheckChain(X509_STORE_CTX* store, void*)
{
    TlsSession::Impl* d = SessionOf(store);
    if (d == nullptr) return 0;
    d->errors.clear();
    X509_STORE_CTX_set_verify_cb(store, NoteError);
    if (X509_verify_cert(store) <= 0 && d->errors.empty())
        d->errors.push_back(X509_STORE_CTX_get_error(store));
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf == nullptr) return 0;

    PeerCertificate cert;
    cert.sha256 = Sha256Of(leaf);
    cert.pinnedSha256 = d->pin;
    std::string firstText;
    for (const int error : d->errors) {
        const unsigned problem = ProblemOf(error);
        // A certificate the user trusts needs no CA.
        if (!d->pin.empty() && (problem & (kCertUnknownIssuer | kCertSelfSigned)) != 0) continue;
        if (problem == kCertOtherProblem && cert.otherProblem.empty())
            cert.otherProblem = X509_verify_cert_error_string(error);
        if (firstText.empty()) firstText = X509_verify_cert_error_string(error);
        cert.problems |= problem;
    }
    if (!d->pin.empty() && cert.sha256 != d->pin) {
        cert.problems = kCertChangedKey;
        cert.otherProblem.clear();
        firstText =
            "the server's key changed, which may mean someone is in between: its "
            "certificate's SHA-256 fingerprint is " +
            ovrilo::FingerprintText(cert.sha256) + ", the account trusts " +
            ovrilo::FingerprintText(d->pin);
    }
    if (cert.problems == 0) {
        // Accepted: no error stays behind for the session's verify result.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    cert.subject = NameLine(X509_get_subject_name(leaf));
    cert.issuer = NameLine(X509_get_issuer_name(leaf));
    cert.notBefore = TimeLine(X509_get0_notBefore(leaf));
    cert.notAfter = TimeLine(X509_get0_notAfter(leaf));
    cert.names = SubjectAltNames(leaf);
    d->refused = std::move(cert);
    d->refusalText = std::move(firstText);
    if (X509_STORE_CTX_get_error(store) == X509_V_OK)
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

}  // namespace

TlsSession::TlsSession(int fd, const std::string& host, const std::string& pinnedSha256)
    : d_(std::make_unique<Impl>())
{
    d_->link.fd = fd;
    d_->pin = pinnedSha256;
    ERR_clear_error();
    d_->ctx = SSL_CTX_new(TLS_client_method());
    if (d_->ctx == nullptr) {
        Fail(Failure::Setup, LibraryReason());
        return;
    }
    SSL_CTX_set_min_proto_version(d_->ctx, TLS1_2_VERSION);
    // A close without close_notify ends the stream like a TCP close does: every POP3
    // reply ends in its own line end, so a cut-off reply is seen as such anyway.
    SSL_CTX_set_options(d_->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // A send may be taken in parts, and is retried from wherever the caller's bytes are.
    SSL_CTX_set_mode(d_->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(d_->ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(d_->ctx, CheckChain, nullptr);
    if (SSL_CTX_set_default_verify_paths(d_->ctx) != 1) {
        Fail(Failure::Setup,
             "the system's trusted certificates cannot be used (" + LibraryReason() + ")");
        return;
    }
    const char* extra = std::getenv(kExtraCaFileVariable);
    if (extra != nullptr && *extra != '\0' &&
        SSL_CTX_load_verify_locations(d_->ctx, extra, nullptr) != 1) {
        Fail(Failure::Setup, std::string("cannot load the CA file ") + extra + " named by " +
                                 kExtraCaFileVariable + " (" + LibraryReason() + ")");
        return;
    }

    d_->ssl = SSL_new(d_->ctx);
    BIO_METHOD* method = SocketMethod();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (d_->ssl == nullptr || bio == nullptr) {
        BIO_free(bio);
        Fail(Failure::Setup, LibraryReason());
        return;
    }
    SSL_set_app_data(d_->ssl, d_.get());
    BIO_set_data(bio, &d_->link);
    SSL_set_bio(d_->ssl, bio, bio);
    SSL_set_connect_state(d_->ssl);

    // The certificate must name the host the user asked for (RFC 8314, 4.1; RFC 6125).
    const std::string name(host.c_str());  // as the address lookup saw it: up to a NUL
    X509_VERIFY_PARAM* param = SSL_get0_param(d_->ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    in6_addr address{};
    bool named;
    if (::inet_pton(AF_INET, name.c_str(), &address) == 1 ||
        ::inet_pton(AF_INET6, name.c_str(), &address) == 1) {
        named = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    } else {
        // Server name indication carries names only, never an address (RFC 6066, 3).
        named = X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1 &&
                SSL_set_tlsext_host_name(d_->ssl, name.c_str()) == 1;
    }
    if (!named) Fail(Failure::Setup, "the host name '" + name + "' cannot be checked");
}

TlsSession::~TlsSession() = default;

void TlsSession::Fail(Failure why, std::string text)
{
    failure_ = why;
    errorText_ = std::move(text);
}

TlsSession::Step TlsSession::Outcome(int result)
{
    const int error = SSL_get_error(d_->ssl, result);
    switch (error) {
        case SSL_ERROR_WANT_READ:
            wantsWrite_ = false;
            return Step::WouldBlock;
        case SSL_ERROR_WANT_WRITE:
            wantsWrite_ = true;
            return Step::WouldBlock;
        case SSL_ERROR_ZERO_RETURN:
            Fail(Failure::Closed, "connection closed by the server");
            return Step::Failed;
        case SSL_ERROR_SYSCALL:
            if (d_->link.lastError != 0) {
                socketError_ = d_->link.lastError;
                Fail(Failure::Socket, "socket error " + std::to_string(socketError_));
            } else if (ERR_peek_last_error() != 0) {
                Fail(Failure::Protocol, LibraryReason());
            } else {
                Fail(Failure::Closed, "connection closed by the server");
            }
            return Step::Failed;
        default:
            break;
    }
    const long verify = SSL_get_verify_result(d_->ssl);
    if (!established_ && !d_->refusalText.empty())
        Fail(Failure::Certificate, d_->refusalText);
    else if (!established_ && verify != X509_V_OK)
        Fail(Failure::Certificate, X509_verify_cert_error_string(verify));
    else
        Fail(Failure::Protocol, LibraryReason());
    return Step::Failed;
}

TlsSession::Step TlsSession::Handshake()
{
    if (failure_ != Failure::None) return Step::Failed;
    if (established_) return Step::Done;
    ERR_clear_error();
    d_->link.lastError = 0;
    const int result = SSL_connect(d_->ssl);
    if (result != 1) return Outcome(result);
    // SSL_VERIFY_PEER already ends a handshake whose certificate fails; this makes sure
    // that no way through it (a suite without a certificate) counts as verified.
    if (SSL_get0_peer_certificate(d_->ssl) == nullptr) {
        Fail(Failure::Certificate, "the server sent no certificate");
        return Step::Failed;
    }
    const long verify = SSL_get_verify_result(d_->ssl);
    if (verify != X509_V_OK) {
        Fail(Failure::Certificate, X509_verify_cert_error_string(verify));
        return Step::Failed;
    }
    established_ = true;
    return Step::Done;
}

SysResult TlsSession::Receive(char* buffer, size_t length)
{
    if (eof_) return SysResult{0, 0};
    if (established_ && failure_ == Failure::None && length > 0) {
        ERR_clear_error();
        d_->link.lastError = 0;
        const int n =
            SSL_read(d_->ssl, buffer, static_cast<int>(std::min<size_t>(length, INT_MAX)));
        if (n > 0) return SysResult{static_cast<long>(n), 0};
        if (Outcome(n) == Step::WouldBlock) return SysResult{-1, kErrWouldBlock};
        if (failure_ == Failure::Closed) {
            // The end of the stream is no failure of the session: reads report it.
            failure_ = Failure::None;
            errorText_.clear();
            eof_ = true;
            return SysResult{0, 0};
        }
    }
    if (failure_ == Failure::Socket) return SysResult{-1, socketError_};
    if (failure_ != Failure::None || !established_) return SysResult{-1, kErrTls};
    return SysResult{-1, kErrWouldBlock};
}

SysResult TlsSession::Send(const char* bytes, size_t length)
{
    if (!established_ || failure_ != Failure::None)
        return SysResult{-1, failure_ == Failure::Socket ? socketError_ : kErrTls};
    if (length == 0) return SysResult{0, 0};
    ERR_clear_error();
    d_->link.lastError = 0;
    const int n = SSL_write(d_->ssl, bytes, static_cast<int>(std::min<size_t>(length, INT_MAX)));
    if (n > 0) return SysResult{static_cast<long>(n), 0};
    if (Outcome(n) == Step::WouldBlock) return SysResult{-1, kErrWouldBlock};
    if (failure_ == Failure::Socket) return SysResult{-1, socketError_};
    if (failure_ == Failure::Closed) {
        // Sending after the server ended the session: as for a plain socket's EPIPE.
        failure_ = Failure::None;
        errorText_.clear();
        return SysResult{-1, SocketErrorFromErrno(EPIPE)};
    }
    return SysResult{-1, kErrTls};
}

bool TlsSession::InputReady() const
{
    return eof_ || failure_ != Failure::None || (d_->ssl != nullptr && SSL_pending(d_->ssl) > 0);
}

void TlsSession::Shutdown()
{
    // After a fatal error the library must not be asked for close_notify.
    if (!established_ || failure_ != Failure::None) return;
    ERR_clear_error();
    d_->link.lastError = 0;
    SSL_shutdown(d_->ssl);
    ERR_clear_error();
}

const PeerCertificate& TlsSession::RefusedCertificate() const
{
    return d_->refused;
}

std::string TlsSession::PeerNames() const
{
    if (!established_) return {};
    X509* cert = SSL_get1_peer_certificate(d_->ssl);
    if (cert == nullptr) return "no certificate";
    auto name = [](const X509_NAME* n) {
        std::string text;
        if (BIO* bio = BIO_new(BIO_s_mem())) {
            X509_NAME_print_ex(bio, n, 0, XN_FLAG_ONELINE);
            char* data = nullptr;
            const long length = BIO_get_mem_data(bio, &data);
            if (length > 0) text.assign(data, static_cast<size_t>(length));
            BIO_free(bio);
        }
        return text;
    };
    std::string text = "certificate subject " + name(X509_get_subject_name(cert)) + ", issuer " +
                       name(X509_get_issuer_name(cert));
    X509_free(cert);
    return text;
}

std::string TlsSession::Description() const
{
    if (!established_) return {};
    return std::string(SSL_get_version(d_->ssl)) + ", " + SSL_get_cipher_name(d_->ssl);
}

}  // namespace ovrilo::net
