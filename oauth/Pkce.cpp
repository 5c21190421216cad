// SPDX-License-Identifier: GPL-3.0-or-later
#include "oauth/Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace ovrilo::oauth {

namespace {

// Makes the one-time verifier and its challenge: random bytes become base64url text, and that text
// is what gets hashed.
constexpr QByteArray::Base64Options kBase64Url =
    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// 256 bits: as much as the SHA-256 challenge can carry.
constexpr int kVerifierBytes = 32;

}  // namespace

QByteArray PkceChallenge(const QByteArray& verifier)
{
    // Hashes the verifier's characters as sent, not the raw bytes behind them, because the server
    // repeats this on the text it receives.
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kBase64Url);
}

PkcePair MakePkcePair()
{
    // 32 / 4 gives 8 words; a size that is no multiple of 4 would round down here and make the
    // copy below read past the array.
    std::array<quint32, kVerifierBytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    PkcePair pair;
    pair.verifier = QByteArray(reinterpret_cast<const char*>(words.data()), kVerifierBytes)
                        .toBase64(kBase64Url);
    pair.challenge = PkceChallenge(pair.verifier);
    return pair;
}

}  // namespace ovrilo::oauth
