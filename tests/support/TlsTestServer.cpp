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

// As in ScriptedServer: far above anything a passing test needs.
constexpr int kClientDeadlineMs = 10000;

int Now()
{
    using namespace std::chrono;
    return static_cast<int>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

[[noreturn]] void Broken(const std::string& what)
{
    const unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    throw std::runtime_error("test TLS: " + what + (code != 0 ? std::string(": ") + text : ""));
}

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

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) Broken("bad extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// An unsigned certificate for `key`, issued by `issuer` (itself when null).
Cert NewCertificate(EVP_PKEY* key, const std::string& commonName, std::chrono::hours notBefore,
                    std::chrono::hours notAfter, X509* issuer)
{
    static long serial = 1;
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(notBefore.count()) * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(notAfter.count()) * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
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
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string Pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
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
    Key key;
    Cert cert;
    std::string pem;
};

TestCa::TestCa(const std::string& commonName) : d_(std::make_unique<Impl>())
{
    d_->key = NewKey();
    d_->cert = NewCertificate(d_->key.get(), commonName, std::chrono::hours(-24),
                              std::chrono::hours(24 * 365), nullptr);
    if (X509_sign(d_->cert.get(), d_->key.get(), EVP_sha256()) == 0) Broken("cannot sign the CA");
    d_->pem = Pem(d_->cert.get());
}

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
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

Identity TestCa::Issue(const CertificateSpec& spec) const
{
    Key key = NewKey();
    Cert cert =
        NewCertificate(key.get(), spec.commonName, spec.notBefore, spec.notAfter, d_->cert.get());
    std::string san;
    for (const std::string& dns : spec.dnsNames) san += (san.empty() ? "" : ",") + ("DNS:" + dns);
    for (const std::string& ip : spec.ips) san += (san.empty() ? "" : ",") + ("IP:" + ip);
    if (!san.empty()) AddExtension(cert.get(), d_->cert.get(), NID_subject_alt_name, san);
    if (X509_sign(cert.get(), d_->key.get(), EVP_sha256()) == 0) Broken("cannot sign");
    return Identity{Pem(cert.get()), Pem(key.get())};
}

// ---------------------------------------------------------------------------------------

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
{
    if (const char* old = std::getenv(name_.c_str())) {
        hadOld_ = true;
        old_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (hadOld_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

TempFolder::TempFolder()
{
    char pattern[] = "/tmp/ovrilo-tls-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// ---------------------------------------------------------------------------------------

struct TlsScriptedServer::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int listenFd = -1;
    int clientFd = -1;
    int stopPipe[2] = {-1, -1};
    std::string pending;  // decrypted bytes not yet matched by an Expect step

    ~Impl()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        if (clientFd >= 0) ::close(clientFd);
        if (listenFd >= 0) ::close(listenFd);
        if (stopPipe[0] >= 0) ::close(stopPipe[0]);
        if (stopPipe[1] >= 0) ::close(stopPipe[1]);
    }

    bool Stopped() const
    {
        pollfd p{stopPipe[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Waits until the socket allows `events`; false on the deadline (-1: none) or a stop.
    bool WaitFor(short events, int deadline) const
    {
        pollfd p[2] = {{clientFd, events, 0}, {stopPipe[0], POLLIN, 0}};
        const int rc = ::poll(p, 2, deadline < 0 ? -1 : std::max(0, deadline - Now()));
        return rc > 0 && !(p[1].revents & POLLIN);
    }

    // Runs one TLS call until it is done, fails, times out or is stopped. > 0: done.
    template <class F>
    int Retry(F call, int deadline)
    {
        for (;;) {
            ERR_clear_error();
            const int rc = call();
            if (rc > 0) return rc;
            const int error = SSL_get_error(ssl, rc);
            if (error == SSL_ERROR_WANT_READ && WaitFor(POLLIN, deadline)) continue;
            if (error == SSL_ERROR_WANT_WRITE && WaitFor(POLLOUT, deadline)) continue;
            return -1;
        }
    }
};

TlsScriptedServer::TlsScriptedServer(const Identity& identity, std::vector<Step> script)
    : d_(std::make_unique<Impl>()), script_(std::move(script))
{
    d_->ctx = SSL_CTX_new(TLS_server_method());
    if (d_->ctx == nullptr) Broken("SSL_CTX_new");
    BIO* certBio = BIO_new_mem_buf(identity.certificatePem.data(),
                                   static_cast<int>(identity.certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok = cert != nullptr && key != nullptr &&
                    SSL_CTX_use_certificate(d_->ctx, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(d_->ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) Broken("cannot use the server identity");

    d_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (d_->listenFd < 0 ||
        ::bind(d_->listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(d_->listenFd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        ::listen(d_->listenFd, 8) != 0 || ::pipe2(d_->stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("TlsScriptedServer: cannot listen on a loopback port");
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Run(); });
}

TlsScriptedServer::~TlsScriptedServer()
{
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(d_->stopPipe[1], &c, 1);
    thread_.join();
}

std::string TlsScriptedServer::Received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> TlsScriptedServer::Mismatches() const
{
    std::lock_guard lock(mutex_);
    return mismatches_;
}

bool TlsScriptedServer::HandshakeCompleted() const
{
    std::lock_guard lock(mutex_);
    return handshakeCompleted_;
}

std::string TlsScriptedServer::HandshakeError() const
{
    std::lock_guard lock(mutex_);
    return handshakeError_;
}

bool TlsScriptedServer::WaitDone(std::chrono::milliseconds deadline)
{
    std::unique_lock lock(mutex_);
    return doneChanged_.wait_for(lock, deadline, [this] { return done_; });
}

void TlsScriptedServer::Mismatch(const std::string& text)
{
    std::lock_guard lock(mutex_);
    mismatches_.push_back(text);
}

void TlsScriptedServer::Run()
{
    // The library writes to the socket with write(): a client that is gone already must
    // cost this thread an EPIPE, not the whole test process a SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Impl& d = *d_;
    // Reads what the client sent into `pending` (and the record); false at its close, a
    // stop or the deadline.
    auto readSome = [&](int deadline) {
        char buffer[4096];
        const int n = d.Retry([&] { return SSL_read(d.ssl, buffer, sizeof buffer); }, deadline);
        if (n <= 0) return false;
        d.pending.append(buffer, static_cast<size_t>(n));
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
        return true;
    };
    auto send = [&](const char* bytes, size_t length) {
        return d.Retry([&] { return SSL_write(d.ssl, bytes, static_cast<int>(length)); },
                       Now() + kClientDeadlineMs) > 0;
    };

    bool ok = false;
    {
        pollfd p[2] = {{d.listenFd, POLLIN, 0}, {d.stopPipe[0], POLLIN, 0}};
        if (::poll(p, 2, kClientDeadlineMs) > 0 && !(p[1].revents & POLLIN))
            d.clientFd = ::accept4(d.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (d.clientFd < 0) Mismatch("no client connected");
    }
    if (d.clientFd >= 0) {
        const int one = 1;
        ::setsockopt(d.clientFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        d.ssl = SSL_new(d.ctx);
        SSL_set_fd(d.ssl, d.clientFd);
        const int rc = d.Retry([&] { return SSL_accept(d.ssl); }, Now() + kClientDeadlineMs);
        std::lock_guard lock(mutex_);
        if (rc > 0) {
            handshakeCompleted_ = ok = true;
        } else {
            const unsigned long code = ERR_peek_last_error();
            const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
            handshakeError_ = reason != nullptr ? reason : "closed";
        }
    }
    for (size_t i = 0; ok && i < script_.size() && !d.Stopped(); ++i) {
        const Step& step = script_[i];
        const std::string where = "step " + std::to_string(i + 1) + ": ";
        switch (step.kind) {
            case Step::Kind::Send:
                ok = send(step.bytes.data(), step.bytes.size());
                break;
            case Step::Kind::SendBytewise:
                for (size_t k = 0; ok && k < step.bytes.size(); ++k) {
                    ok = send(&step.bytes[k], 1);
                    if (ok && k + 1 < step.bytes.size()) std::this_thread::sleep_for(step.duration);
                }
                break;
            case Step::Kind::Expect: {
                const int deadline = Now() + kClientDeadlineMs;
                size_t lf;
                while (ok && (lf = d.pending.find('\n')) == std::string::npos) {
                    if (!readSome(deadline)) {
                        Mismatch(where + "expected " + step.bytes + ", the client sent " +
                                 d.pending + " and nothing more");
                        ok = false;
                    }
                }
                if (!ok) break;
                const std::string line = d.pending.substr(0, lf + 1);
                d.pending.erase(0, lf + 1);
                if (line != step.bytes)
                    Mismatch(where + "expected " + step.bytes + ", got " + line);
                break;
            }
            case Step::Kind::Close:
                SSL_shutdown(d.ssl);
                ::shutdown(d.clientFd, SHUT_RDWR);
                ok = false;
                break;
            case Step::Kind::Stall: {
                const int deadline = Now() + static_cast<int>(step.duration.count());
                while (Now() < deadline && !d.Stopped()) {
                    if (!readSome(deadline)) {
                        pollfd p{d.stopPipe[0], POLLIN, 0};
                        ::poll(&p, 1, std::max(0, deadline - Now()));
                    }
                }
                break;
            }
            case Step::Kind::WaitForClose:
                while (readSome(-1)) {
                }
                break;
            default:
                Mismatch(where + "not supported over TLS");
                ok = false;
                break;
        }
    }
    if (d.ssl != nullptr && handshakeCompleted_) {
        while (readSome(Now())) {
        }
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    doneChanged_.notify_all();
}

}  // namespace ovrilo::test
