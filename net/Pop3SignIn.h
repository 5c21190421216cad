// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pop3SignIn: signing in to a POP3 server over a Pop3Channel: STLS before any login
// command, then USER and PASS, APOP, or a SASL mechanism through AUTH (RFC 5034). Every
// secret that goes out is held for the sign-in's length, to be masked in whatever the
// session reports meanwhile (status texts, refusals, the trace).

#include <string>
#include <string_view>
#include <vector>

#include "core/SignInOptions.h"
#include "net/Pop3Channel.h"
#include "net/ProtocolTrace.h"

namespace ovrilo::net {

class Pop3SignIn {
public:
    // Who signs in, and how. `saslUser` and `saslPassword`: the same in UTF-8 for the SASL
    // mechanisms, each empty where `user` or `password` serve as they are.
    struct Account {
        std::string user;
        std::string password;
        std::string saslUser;
        std::string saslPassword;
        AuthMethod method = AuthMethod::User;
        // The secrets are overwritten when the account is done with.
        ~Account();
    };

    // STLS and the TLS handshake, before any login command. Exception when the server's
    // CAPA does not offer STLS or the server refuses it (nothing of the login was sent);
    // what the handshake raises.
    void SecureWithStls(Pop3Channel& channel);
    // Logs in as `account` says and returns the name of the method used, as the user reads
    // it ("USER/PASS", "SCRAM-SHA-256"). `greeting`: the server's, for APOP's timestamp.
    // Raises as TNMPOP3::Connect says of the login.
    std::string LogIn(Pop3Channel& channel, const Account& account, const std::string& greeting);

    // `text` with every secret of the sign-in in progress masked.
    std::string Masked(std::string text) const;
    // A line of the dialogue as the trace may show it: Masked, and never PASS's argument.
    std::string Traced(TraceDirection direction, std::string_view text) const;
    // The sign-in is over (or never began): no secret is held any more.
    void Forget();

private:
    void LogInUserPass(Pop3Channel& channel, std::string user, std::string password);
    void LogInApop(Pop3Channel& channel, const Account& account, const std::string& greeting);
    void Authenticate(Pop3Channel& channel, const Account& account, AuthMethod method);
    // Raises, before AUTH is sent, when the server's CAPA lists SASL mechanisms and not
    // this one.
    static void RequireOffered(Pop3Channel& channel, AuthMethod method);
    // The method Auto takes from what the server offers.
    static AuthMethod StrongestOffered(Pop3Channel& channel);
    // A command that carries a secret: the secret is masked in everything reported from
    // here on in this sign-in, the reply included.
    std::string SecretCommand(Pop3Channel& channel, const std::string& line,
                              const std::string& secret);

    std::vector<std::string> secrets_;  // of the sign-in in progress
};

}  // namespace ovrilo::net
