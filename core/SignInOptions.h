// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How an account signs in beyond the plain USER and PASS of a bare account line: the
// values that the account's options choose and the POP3 client acts on.

namespace ovrilo {

// How the connection is protected before any login command goes out.
enum class TlsMode {
    AsHostSays,  // plain, or TLS from the first byte for a "pop3s://" host
    Stls,        // plain first, then STLS (RFC 2595) before any login command
};

// The login command or SASL mechanism (RFC 5034) that proves who the user is.
enum class AuthMethod {
    User,  // USER and PASS (RFC 1939), the default
    Plain,
    Login,
    ScramSha256,
    ScramSha1,
    CramMd5,
    Apop,
    XOAuth2,
    OAuthBearer,
    Auto,  // the strongest the server offers; never APOP or CRAM-MD5 by itself
};

}  // namespace ovrilo
