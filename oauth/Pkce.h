// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Proof Key for Code Exchange (RFC 7636) with the S256 method: a one-time secret that
// only this program knows, so that an authorization code caught on its way to the loopback
// listener is worth nothing to another program.

#include <QByteArray>

namespace ovrilo::oauth {

struct PkcePair {
    QByteArray verifier;   // sent only with the token request
    QByteArray challenge;  // sent with the authorization request
};

// A fresh verifier from the system's random source (32 bytes, 43 base64url characters, the
// length RFC 7636 4.1 recommends) and its challenge.
PkcePair MakePkcePair();

// BASE64URL(SHA256(verifier)) without padding (RFC 7636 4.2).
QByteArray PkceChallenge(const QByteArray& verifier);

}  // namespace ovrilo::oauth
