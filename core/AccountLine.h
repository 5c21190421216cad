// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One account line read once into its parts: "name;host;account;password" and, after the
// password, options written "name=value" (tls=stls, auth=..., passcmd=COMMAND,
// keyring=yes, oauth=... with its oauth-* companions, charset=LABEL,
// tls-fingerprint=sha256:..., keep-copies=SIZE). An item after the
// password without "=" is ignored, as it always was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/OAuthProvider.h"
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
    // Set by oauth=: the access token comes from a browser sign-in at this provider (its
    // refresh token from the keyring once there is one).
    std::optional<OAuthProvider> oauth;
    std::string oauthClient;  // oauth-client=, the application's id at the provider
    // oauth-secret=: what some providers give a desktop application along with its id
    // (not a secret there: every copy of the program carries it). Empty when none.
    std::string oauthSecret;
    // Where the sign-in goes: the preset's endpoints (the tenant put into Microsoft's), or
    // oauth-authorize=, oauth-token= and oauth-scope= for oauth=custom. Filled only when
    // the line has no problem.
    OAuthEndpoints oauthEndpoints;
    // charset=: what raw 8-bit header text and undeclared text of this mailbox are read
    // in, a label of the web's encoding table as written, without blanks around
    // (IsFallbackCharsetLabel holds). Empty: the locale's (FallbackCharsetFor).
    std::string charset;
    // authserv=: the authserv-id of the user's own receiving server; only its
    // Authentication-Results fields count when rows are pre-sorted. Empty: only a field
    // above every Received field counts.
    std::string authserv;
    // tls-fingerprint=: the SHA-256 digest (32 bytes) of the one certificate this account's
    // server may show, trusted by the user instead of a certificate authority. Empty: the
    // certificate must be vouched for by the system's trusted CAs.
    std::string tlsFingerprint;
    // keep-copies=SIZE: a message of at most this many bytes (its size from LIST) is
    // fetched and kept in the account's Maildir before it is deleted. 0: no copies, and
    // no RETR ever goes out.
    uint64_t keepCopies = 0;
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

// The account file's bytes with `item` added as the last option of line `lineIndex` (as
// SplitLines counts lines), whose bytes must still be `line`: every other byte, the line
// ends and the encoding stay as they are. A line of three fields gets an empty password
// field first. Throws Exception, leaving nothing changed, when the line is not there any
// more or the item could not be read back as written (a quote left open).
std::string WithOptionAdded(std::string_view fileBytes, size_t lineIndex, std::string_view line,
                            std::string_view item);

// The option's name as the user writes it ("scram-sha-256" for AuthMethod::ScramSha256).
const char* AuthOptionName(AuthMethod method);

}  // namespace ovrilo
