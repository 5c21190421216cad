// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client's side of one SASL exchange (RFC 4422) for each mechanism the POP3 client
// offers: given what the server's last challenge decoded to, what to answer. The
// transport (AUTH, "+ " lines, Base64) belongs to the caller; nothing here does I/O.

#include <memory>
#include <string>

#include "core/SignInOptions.h"

namespace ovrilo::net {

class SaslClient {
public:
    virtual ~SaslClient() = default;
    // The mechanism's name as AUTH takes it, e.g. "SCRAM-SHA-256".
    virtual const char* Name() const = 0;
    // Answers the server's challenge (decoded). False when the exchange cannot go on
    // (a challenge the mechanism does not allow, the server's proof wrong, a challenge
    // after the last): `why` says so, and the caller cancels the exchange.
    virtual bool Step(const std::string& challenge, std::string& response, std::string& why) = 0;
    // Whether the last answer was the one that lets a server end an exchange it refuses
    // (XOAUTH2 and OAUTHBEARER, after the server's error): its "-ERR" comes next.
    virtual bool Refused() const { return false; }
};

// The exchange for `method` (any but User, Apop and Auto, which are no SASL
// mechanisms); `secret` is the password, or the access token for XOAUTH2 and
// OAUTHBEARER. Nothing for the others.
std::unique_ptr<SaslClient> MakeSaslClient(ovrilo::AuthMethod method, const std::string& user,
                                           const std::string& secret);

// The name the user reads for a method: "USER/PASS", "APOP", or the SASL name.
const char* MethodName(ovrilo::AuthMethod method);

}  // namespace ovrilo::net
