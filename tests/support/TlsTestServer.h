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

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptedServer.h"

namespace ovrilo::test {

// A certificate and its private key, both PEM.
struct Identity {
    std::string certificatePem;
    std::string keyPem;
};

struct CertificateSpec {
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
    Identity Issue(const CertificateSpec& spec) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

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

// One client on 127.0.0.1: the TLS handshake with `identity`, then the script's steps
// over TLS (Send writes one TLS record; SendBytewise one record per byte; Expect, Close,
// Stall and WaitForClose as in ScriptedServer; Reset and Accept are not supported).
class TlsScriptedServer {
public:
    TlsScriptedServer(const Identity& identity, std::vector<Step> script);
    ~TlsScriptedServer();
    TlsScriptedServer(const TlsScriptedServer&) = delete;
    TlsScriptedServer& operator=(const TlsScriptedServer&) = delete;

    int Port() const { return port_; }

    // Every byte the client sent after the handshake (decrypted).
    std::string Received() const;
    std::vector<std::string> Mismatches() const;
    bool HandshakeCompleted() const;
    // Why the server's side of the handshake failed, e.g. "tlsv1 alert unknown ca".
    std::string HandshakeError() const;

    bool WaitDone(std::chrono::milliseconds deadline);

private:
    struct Impl;
    void Run();
    void Mismatch(const std::string& text);

    std::unique_ptr<Impl> d_;
    std::vector<Step> script_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::string received_;
    std::vector<std::string> mismatches_;
    bool handshakeCompleted_ = false;
    std::string handshakeError_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace ovrilo::test
