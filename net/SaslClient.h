// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client's side of one SASL exchange (RFC 4422) for each mechanism the POP3 client
// offers: given what the server's last challenge decoded to, what to answer. The
// transport (AUTH, "+ " lines, Base64) belongs to the caller; nothing here does I/O.

#include <functional>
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

    // Whether the exchange can begin: false, with `why`, when the credentials cannot be
    // used with this mechanism (a user name or password that SASLprep refuses, RFC 4013);
    // then no AUTH is sent.
    virtual bool Usable(std::string& why) const
    {
        (void)why;
        return true;
    }
    // Whether a positive reply is a login only once the server has proven that it knows
    // the password too (SCRAM, RFC 5802, 9: its last message signs the exchange). A "+OK"
    // before that may come from anyone who merely answers.
    virtual bool MustProveServer() const { return false; }
    // Whether the server's proof came and checked out.
    virtual bool ServerVerified() const { return false; }
    // Work that the Step for `challenge` needs and that may take seconds (SCRAM's key
    // derivation), for the caller to run on another thread before it calls Step with the
    // same challenge. The function owns copies of all it uses and may run on after this
    // object is gone. Empty when there is none, or when Step will refuse the challenge;
    // Step does the work itself when it was not run.
    virtual std::function<void()> Preparation(const std::string& challenge)
    {
        (void)challenge;
        return {};
    }
};

// The exchange for `method` (any but User, Apop and Auto, which are no SASL
// mechanisms); `user` and `secret` in UTF-8 (RFC 4422), `secret` the password, or the
// access token for XOAUTH2 and OAUTHBEARER. Nothing for the others.
std::unique_ptr<SaslClient> MakeSaslClient(ovrilo::AuthMethod method, const std::string& user,
                                           const std::string& secret);

// The name the user reads for a method: "USER/PASS", "APOP", or the SASL name.
const char* MethodName(ovrilo::AuthMethod method);

}  // namespace ovrilo::net
