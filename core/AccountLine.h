// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One account line read once into its parts: "name;host;account;password" and, after the
// password, options written "name=value" (tls=stls, auth=..., passcmd=COMMAND,
// keyring=yes). An item after the password without "=" is ignored, as it always was.

#include <string>
#include <string_view>
#include <vector>

#include "core/SignInOptions.h"

namespace ovrilo {

// Where the secret of an account comes from, and how it signs in.
struct AccountOptions {
    TlsMode tls = TlsMode::AsHostSays;
    AuthMethod auth = AuthMethod::User;
    // Runs through /bin/sh -c; its first line is the password or the OAuth access token.
    // Empty: the secret is typed (or stored in the file, or in the keyring).
    std::string passCommand;
    bool keyring = false;  // the password lives in the desktop's Secret Service
};

struct AccountLine {
    // The fields of the line; a missing one is empty (GetAccountField tells a missing
    // field from an empty one, this value does not need to).
    std::string name;
    std::string host;
    std::string user;
    std::string password;
    AccountOptions options;
    // Why the options cannot be used, naming the item; empty when they can. A line
    // without options never has a problem here.
    std::string problem;
};

// Splits the line as the account file's field rule does and reads its options. Never
// throws: a bad option is described in `problem`, for the connect dialog to refuse the
// account before any connection is made.
AccountLine ParseAccountLine(std::string_view line);

// The option's name as the user writes it ("scram-sha-256" for AuthMethod::ScramSha256).
const char* AuthOptionName(AuthMethod method);

}  // namespace ovrilo
