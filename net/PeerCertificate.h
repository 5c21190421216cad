// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a TLS handshake found out about the server's certificate when it refused it: the
// certificate as a person reads it, and why it was not accepted. No library types, so
// that the windows can show it.

#include <string>
#include <vector>

namespace ovrilo::net {

// Why a certificate was refused; one certificate may have several reasons.
enum CertificateProblem : unsigned {
    kCertUnknownIssuer = 1u << 0,  // no trusted CA vouches for it
    kCertSelfSigned = 1u << 1,     // it vouches for itself
    kCertExpired = 1u << 2,
    kCertNotYetValid = 1u << 3,
    kCertWrongName = 1u << 4,     // it does not name the host of the account
    kCertChangedKey = 1u << 5,    // it is not the one the account trusts (tls-fingerprint=)
    kCertOtherProblem = 1u << 6,  // anything else: the library's words in `otherProblem`
};

struct PeerCertificate {
    // Distinguished names in one line ("CN = mail.example.com, O = Example"), UTF-8.
    std::string subject;
    std::string issuer;
    // "2025-06-01 12:00:00 UTC".
    std::string notBefore;
    std::string notAfter;
    // The subjectAltName entries a host can be matched with: "DNS:mail.example.com",
    // "IP:127.0.0.1".
    std::vector<std::string> names;
    // SHA-256 over the certificate's DER bytes: 32 bytes.
    std::string sha256;
    // The digest the account trusts (tls-fingerprint=), when it has one.
    std::string pinnedSha256;
    unsigned problems = 0;  // CertificateProblem bits
    std::string otherProblem;

    // Whether a person may trust this very certificate for the account: only when no
    // trusted CA vouches for it and nothing else is wrong with it. Never for an expired
    // one or one that names another host (trusting the key would not mend those), and
    // never in place of a certificate the account trusts already.
    bool Trustable() const
    {
        return problems != 0 && (problems & ~(kCertUnknownIssuer | kCertSelfSigned)) == 0 &&
               pinnedSha256.empty();
    }
};

}  // namespace ovrilo::net
