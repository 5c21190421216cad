// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TlsTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ovrilo::test {

namespace {

// Makes throwaway certificates with OpenSSL and serves a script over TLS with them. A TestCa signs
// identities in Issue(), SelfSigned() makes one that no CA vouches for, and both hand on
// certificate and key as PEM text, which TlsScriptedServer loads into its SSL_CTX before it starts
// the script's thread. From there the base class runs the script and calls the overrides here,
// which carry plain bytes until a StartTls step, if the script has one, and TLS after the
// handshake. Handshake results reach the test under handshakeMutex_. Broken() turns a failed
// OpenSSL call into an exception with the library's reason.
[[noreturn]] void Broken(const std::string& what)
{
    const unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    throw std::runtime_error("test TLS: " + what + (code != 0 ? std::string(": ") + text : ""));
}

// Deleters that let unique_ptr release OpenSSL's objects, also when Broken() throws halfway
// through building a certificate.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key) Broken("cannot make a key");
    return key;
}

// `value` is written in OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context
// names both certificates because some values are computed from them: "hash" from the subject's
// public key, "keyid" from the issuer's key identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) Broken("bad extension " + value);
    // Adds a copy at the end (-1), so the extension made here is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// An unsigned certificate for `key`, issued by `issuer` (itself when null).
Cert NewCertificate(EVP_PKEY* key, const std::string& commonName, std::chrono::hours notBefore,
                    std::chrono::hours notAfter, X509* issuer)
{
    // Counts on across the whole process, so certificates made here by the same CA differ in their
    // serial numbers.
    static long serial = 1;
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Both times are offsets from now, turned from hours into seconds: -24 hours becomes -86400, a
    // day ago. A negative notAfter gives a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(notBefore.count()) * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(notAfter.count()) * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    // Needs the public key set above. It also has to be in a CA's certificate before that CA
    // issues anything, since "keyid:always" below takes the issuer's identifier and fails without
    // one.
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // No issuer means a CA that may sign certificates; with an issuer it becomes a server
    // certificate that may not.
    if (issuer == nullptr) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    return cert;
}

std::string Pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // Copied before BIO_free(), because data points into the BIO's own memory.
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string Pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no password: the key is written unencrypted, and the server's constructor
    // reads it back without asking for one.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

}  // namespace

// ---------------------------------------------------------------------------------------

struct TestCa::Impl {
    // Signs the CA's own certificate and each one that Issue() makes.
    Key key;
    Cert cert;
    // Filled once, after signing. CertificatePem() returns a reference to it, valid only as long
    // as this Impl lives.
    std::string pem;
};

TestCa::TestCa(const std::string& commonName) : d_(std::make_unique<Impl>())
{
    d_->key = NewKey();
    // Valid since yesterday and for 365 days from now. The null issuer makes it a CA certificate
    // that names itself as issuer.
    d_->cert = NewCertificate(d_->key.get(), commonName, std::chrono::hours(-24),
                              std::chrono::hours(24 * 365), nullptr);
    // The signature covers the extensions and all other fields, so signing comes after the last
    // change and the PEM text after signing.
    if (X509_sign(d_->cert.get(), d_->key.get(), EVP_sha256()) == 0) Broken("cannot sign the CA");
    d_->pem = Pem(d_->cert.get());
}

// Defined here, where Impl is complete: unique_ptr cannot delete an incomplete type.
TestCa::~TestCa() = default;

const std::string& TestCa::CertificatePem() const
{
    return d_->pem;
}

std::string TestCa::WriteCertificate(const std::string& folder, const std::string& name) const
{
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << d_->pem;
    // Also catches a file that could not be opened, since writing to such a stream fails.
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

Identity TestCa::Issue(const CertificateFields& fields) const
{
    Key key = NewKey();
    Cert cert = NewCertificate(key.get(), fields.commonName, fields.notBefore, fields.notAfter,
                               d_->cert.get());
    std::string san;
    for (const std::string& dns : fields.dnsNames) san += (san.empty() ? "" : ",") + ("DNS:" + dns);
    for (const std::string& ip : fields.ips) san += (san.empty() ? "" : ",") + ("IP:" + ip);
    if (!san.empty()) AddExtension(cert.get(), d_->cert.get(), NID_subject_alt_name, san);
    if (X509_sign(cert.get(), d_->key.get(), EVP_sha256()) == 0) Broken("cannot sign");
    return Identity{Pem(cert.get()), Pem(key.get())};
}

// Does not go through NewCertificate(), whose null issuer would make a CA certificate: this one
// names itself as issuer and is signed with its own key, yet says CA:FALSE.
Identity SelfSigned(const CertificateFields& fields)
{
    Key key = NewKey();
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()),
                    static_cast<long>(fields.notBefore.count()) * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                    static_cast<long>(fields.notAfter.count()) * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(fields.commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "CA:FALSE");
    AddExtension(cert.get(), cert.get(), NID_ext_key_usage, "serverAuth");
    std::string san;
    for (const std::string& dns : fields.dnsNames) san += (san.empty() ? "" : ",") + ("DNS:" + dns);
    for (const std::string& ip : fields.ips) san += (san.empty() ? "" : ",") + ("IP:" + ip);
    if (!san.empty()) AddExtension(cert.get(), cert.get(), NID_subject_alt_name, san);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) Broken("cannot sign");
    return Identity{Pem(cert.get()), Pem(key.get())};
}

// Digests the certificate's DER encoding, not the PEM text, and returns the 32 raw bytes, not hex
// digits.
std::string Sha256OfPem(const std::string& certificatePem)
{
    BIO* bio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1)
        Broken("cannot digest the certificate");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// ---------------------------------------------------------------------------------------

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
{
    // hadOld_ tells a variable that was unset from one that was empty, so the destructor can
    // restore either. The old value is copied before setenv() replaces it.
    if (const char* old = std::getenv(name_.c_str())) {
        hadOld_ = true;
        old_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

// Two objects for the same name must end in reverse order, or the outer value comes back wrong.
ScopedEnv::~ScopedEnv()
{
    if (hadOld_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

TempFolder::TempFolder()
{
    // mkdtemp() writes the final name over the X's, so this must be a writable array, and path_ is
    // set only afterwards.
    char pattern[] = "/tmp/ovrilo-tls-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // With an error code remove_all() reports a failed removal instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// ---------------------------------------------------------------------------------------

TlsScriptedServer::TlsScriptedServer(const Identity& identity, std::vector<Step> script,
                                     bool retryRefused)
    : ScriptedServer(std::move(script), Deferred{}), retryRefused_(retryRefused)
{
    // Read by the script's thread to choose between plain text and TLS, so it is set before
    // Start().
    plainFirst_ = ScriptHas(Step::Kind::StartTls);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr) Broken("SSL_CTX_new");
    BIO* certBio = BIO_new_mem_buf(identity.certificatePem.data(),
                                   static_cast<int>(identity.certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // The certificate goes in first, so that loading the key also checks that the two belong
    // together. The context keeps references of its own, hence both are freed below whatever the
    // result.
    const bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        SSL_CTX_free(ctx_);
        Broken("cannot use the server identity");
    }
    // Last, because the thread calls the overrides of this class and uses the members set above.
    Start();
}

TlsScriptedServer::~TlsScriptedServer()
{
    // Joins the thread before ssl_ and ctx_ go away and while the overrides it calls still exist.
    Finish();
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    // CloseClient() only shuts the connection down, and SSL_free() leaves a descriptor given by
    // SSL_set_fd() open, so it is closed here.
    if (clientFd_ >= 0) ::close(clientFd_);
}

bool TlsScriptedServer::HandshakeCompleted() const
{
    std::lock_guard lock(handshakeMutex_);
    return handshakeCompleted_;
}

// Keeps the reason of the latest failed handshake; a later success does not clear it.
std::string TlsScriptedServer::HandshakeError() const
{
    std::lock_guard lock(handshakeMutex_);
    return handshakeError_;
}

int TlsScriptedServer::RefusedHandshakes() const
{
    std::lock_guard lock(handshakeMutex_);
    return refusedHandshakes_;
}

// `deadline` is a time on the Now() clock, or negative to wait without limit. A stop request makes
// the result false even if the socket is ready.
bool TlsScriptedServer::WaitFor(short events, int deadline) const
{
    pollfd p[2] = {{clientFd_, events, 0}, {StopFd(), POLLIN, 0}};
    const int rc = ::poll(p, 2, deadline < 0 ? -1 : std::max(0, deadline - Now()));
    return rc > 0 && !(p[1].revents & POLLIN);
}

// Repeats an OpenSSL call on the non-blocking socket until it succeeds, fails, or WaitFor() gives
// up; the latter two return -1. Waiting in poll() and not inside the library is what lets Stop()
// interrupt a handshake, read or write.
template <class F>
int TlsScriptedServer::Retry(F call, int deadline)
{
    for (;;) {
        // SSL_get_error() also looks at the thread's error queue, where an old entry would pass
        // for a failure of this call.
        ERR_clear_error();
        const int rc = call();
        if (rc > 0) return rc;
        const int error = SSL_get_error(ssl_, rc);
        // Follows what the library asks for, not the kind of call: a handshake wants both
        // directions in turn.
        if (error == SSL_ERROR_WANT_READ && WaitFor(POLLIN, deadline)) continue;
        if (error == SSL_ERROR_WANT_WRITE && WaitFor(POLLOUT, deadline)) continue;
        return -1;
    }
}

bool TlsScriptedServer::AcceptClient()
{
    // The library writes to the socket with write(): a client that is gone already must
    // cost this thread an EPIPE, not the whole test process a SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks the signal for this thread only, the one that does the TLS writes.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    if (ssl_ != nullptr) {
        // The script's Accept step: the next client starts a session of its own.
        SSL_free(ssl_);
        ssl_ = nullptr;
        ::close(clientFd_);
        clientFd_ = -1;
        shutDown_ = false;
        std::lock_guard lock(handshakeMutex_);
        handshakeCompleted_ = false;
    }
    for (;;) {
        if (!ScriptedServer::AcceptClient()) return false;
        // A script with a StartTls step gets its client in plain text; the handshake waits for
        // that step.
        if (plainFirst_ || BeginTls()) return true;
        if (!retryRefused_) return false;
        // With retryRefused_ a failed handshake is counted and the next client awaited, so the
        // script starts only with a client that accepts the certificate.
        SSL_free(ssl_);
        ssl_ = nullptr;
        ::close(clientFd_);
        clientFd_ = -1;
        std::lock_guard lock(handshakeMutex_);
        ++refusedHandshakes_;
    }
}

bool TlsScriptedServer::BeginTls()
{
    // A connection takes one handshake: a second StartTls step ends the script.
    if (ssl_ != nullptr) return false;
    ::fcntl(clientFd_, F_SETFL, ::fcntl(clientFd_, F_GETFL) | O_NONBLOCK);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, clientFd_);
    const int rc = Retry([&] { return SSL_accept(ssl_); }, Now() + kClientDeadlineMs);
    // Locked only after the handshake, so the test's queries do not block while it runs.
    std::lock_guard lock(handshakeMutex_);
    if (rc > 0) {
        handshakeCompleted_ = true;
    } else {
        // Retry() clears the queue only before a call, so the reason of the last one is still
        // there. If the queue is empty, the text is "closed".
        const unsigned long code = ERR_peek_last_error();
        const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
        handshakeError_ = reason != nullptr ? reason : "closed";
    }
    return handshakeCompleted_;
}

bool TlsScriptedServer::ReadSome(int timeoutMs)
{
    if (ssl_ == nullptr && plainFirst_) return ScriptedServer::ReadSome(timeoutMs);
    if (!HandshakeCompleted() || shutDown_) return false;
    char buffer[4096];
    const int deadline = timeoutMs < 0 ? -1 : Now() + timeoutMs;
    // Reads before it polls, because decrypted bytes may already lie inside the library, where
    // poll() cannot see them: a 10000-byte record takes three reads of 4096, 4096 and 1808 bytes.
    // For the same reason a timeout of 0 still tries once.
    const int n = Retry([&] { return SSL_read(ssl_, buffer, sizeof buffer); }, deadline);
    if (n <= 0) return false;
    Record(buffer, static_cast<size_t>(n));
    return true;
}

bool TlsScriptedServer::SendAll(const char* bytes, size_t length)
{
    if (ssl_ == nullptr && plainFirst_) return ScriptedServer::SendAll(bytes, length);
    // By default SSL_write() succeeds only when all bytes are written, so there is no loop over
    // parts; a retry has to pass the same buffer and length, as the lambda does.
    return Retry([&] { return SSL_write(ssl_, bytes, static_cast<int>(length)); },
                 Now() + kClientDeadlineMs) > 0;
}

void TlsScriptedServer::CloseClient(bool reset)
{
    if (ssl_ == nullptr && plainFirst_) {
        if (!shutDown_ && clientFd_ >= 0) {
            if (reset) {
                const linger l{1, 0};
                ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
            ::shutdown(clientFd_, SHUT_RDWR);
            shutDown_ = true;
        }
        return;
    }
    // clientFd_ stays open after a close here, so shutDown_ is what marks it: Run()'s final
    // CloseClient() after a Close step then does nothing.
    if (ssl_ == nullptr || shutDown_) return;
    // close_notify, then both directions down; the socket itself lives as long as the
    // server, so no unread byte of the client turns the close into a reset.
    SSL_shutdown(ssl_);
    ::shutdown(clientFd_, SHUT_RDWR);
    shutDown_ = true;
}

}  // namespace ovrilo::test
