// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "oauth/Pkce.h"

namespace {

// Checks the PKCE helpers against the RFC's worked example and against each other: a fresh pair's
// challenge must be what PkceChallenge gives for its verifier.
TEST(Pkce, ChallengeIsTheS256OfTheVerifier)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(ovrilo::oauth::PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshVerifiersAreUnreservedCharactersOfTheRecommendedLength)
{
    const auto first = ovrilo::oauth::MakePkcePair();
    const auto second = ovrilo::oauth::MakePkcePair();
    // RFC 7636 4.1: 43 to 128 of [A-Z a-z 0-9 - . _ ~]; 32 random bytes make 43.
    const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9._~-]{43}$"));
    EXPECT_TRUE(unreserved.match(QString::fromLatin1(first.verifier)).hasMatch());
    // With 256 random bits, two equal verifiers mean a broken random source and not chance.
    EXPECT_NE(first.verifier, second.verifier);
    EXPECT_EQ(first.challenge, ovrilo::oauth::PkceChallenge(first.verifier));
}

}  // namespace
