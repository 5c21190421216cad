// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TLS for tests: a throwaway certificate authority that issues server certificates with
// chosen names and validity, and a scripted server like ScriptedServer that speaks TLS
// (server side) before its script, so a test can see what the client sends after the
// handshake, or that it sends nothing at all when it refuses the certificate.
//
//   TestCa ca("Test CA");
//   TlsScriptedServer server(ca.Issue({.ips = {"127.0.0.1"}}),
//                            {Send("+OK ready\r\n"), Expect("USER joe\r\n"), WaitForClose()});
//   ScopedEnv trust(kExtraCaFileVariable, ca.WriteCertificate(dir));

#include <openssl/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/ScriptedServer.h"

namespace ovrilo::test {

// A certificate and its private key, both PEM.
struct Identity {
    std::string certificatePem;
    std::string keyPem;
};

struct CertificateFields {
    std::string commonName = "Ovrilo test server";
    std::vector<std::string> dnsNames;  // subjectAltName DNS entries
    std::vector<std::string> ips;       // subjectAltName IP entries
    // Validity relative to now.
    std::chrono::hours notBefore = std::chrono::hours(-24);
    std::chrono::hours notAfter = std::chrono::hours(24 * 30);
};

class TestCa {
public:
    explicit TestCa(const std::string& commonName);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& CertificatePem() const;
    // Writes the CA certificate to `folder`/`name` and returns the path.
    std::string WriteCertificate(const std::string& folder,
                                 const std::string& name = "ca.pem") const;
    // A server certificate signed by this CA.
    Identity Issue(const CertificateFields& fields) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// A certificate that vouches for itself (no CA), with the fields' names and validity, as
// a small server makes its own.
Identity SelfSigned(const CertificateFields& fields);

// The SHA-256 digest (32 bytes) of a PEM certificate's DER bytes.
std::string Sha256OfPem(const std::string& certificatePem);

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// A folder under /tmp for the life of the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A ScriptedServer over TLS: the handshake with `identity` when a client connects, then
// the script's steps over TLS (Send writes one TLS record; SendBytewise one record per
// byte; Close sends close_notify and shuts the connection down). A script with a
// StartTls step runs in plain text up to it, and does the handshake there (STLS).
class TlsScriptedServer : public ScriptedServer {
public:
    // `retryRefused`: a client that refuses the certificate (the handshake fails) is let go,
    // and the next client is accepted in its place, as often as it takes; the script
    // begins with the first client that completes the handshake.
    TlsScriptedServer(const Identity& identity, std::vector<Step> script,
                      bool retryRefused = false);
    ~TlsScriptedServer() override;

    // Received() holds what the client sent after the handshake, decrypted.
    bool HandshakeCompleted() const;
    // Why the server's side of the handshake failed, e.g. "tlsv1 alert unknown ca".
    std::string HandshakeError() const;
    // How many clients refused the certificate (with `retryRefused`).
    int RefusedHandshakes() const;

protected:
    bool AcceptClient() override;
    bool ReadSome(int timeoutMs) override;
    bool SendAll(const char* bytes, size_t length) override;
    void CloseClient(bool reset) override;
    bool BeginTls() override;

private:
    // Runs one TLS call until it is done, fails, the deadline (-1: none) passes or the
    // server is stopped. > 0: done.
    template <class F>
    int Retry(F call, int deadline);
    bool WaitFor(short events, int deadline) const;

    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool plainFirst_ = false;  // the script has a StartTls step: TLS begins there
    bool shutDown_ = false;
    bool retryRefused_ = false;
    int refusedHandshakes_ = 0;
    mutable std::mutex handshakeMutex_;
    bool handshakeCompleted_ = false;
    std::string handshakeError_;
};

}  // namespace ovrilo::test
