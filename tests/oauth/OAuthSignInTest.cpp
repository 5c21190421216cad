// SPDX-License-Identifier: GPL-3.0-or-later
// The browser sign-in against a real authorization server on 127.0.0.1 over HTTPS (the
// oauth_server fixture) with a scripted browser (tests/support/oauth-browser).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

#include "oauth/OAuthSignIn.h"

namespace {

using ovrilo::oauth::OAuthClient;
using ovrilo::oauth::OAuthFailure;
using ovrilo::oauth::OAuthResult;
using ovrilo::oauth::OAuthSignIn;

// Far above what a passing run needs: only a fault reaches it.
constexpr int kBoundMs = 30000;

// Runs OAuthSignIn end to end against the test server and checks the one OAuthResult that each run
// delivers. A test picks the scripted browser's mode through an environment variable, starts a
// browser sign-in or a refresh inside RunToEnd, and reads the failure kind, the server's error and
// the tokens from the result. The mode has to be set before the sign-in starts. The fixture puts
// it back to "follow" before each test, so that one test's mode does not reach the next.
QString MockDir()
{
    return qEnvironmentVariable("OVRILO_TEST_OAUTH_DIR");
}

// Empty when the file cannot be opened, which SetUp turns into a failed test. Trimmed because a
// line break at the end would spoil the endpoint URLs and the comparison with the token's iss
// claim.
QString IssuerUrl()
{
    QFile file(MockDir() + QStringLiteral("/url"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

OAuthClient MockClient()
{
    const QString issuer = IssuerUrl();
    return {QStringLiteral("ovrilo-test"), QString(), QUrl(issuer + QStringLiteral("/authorize")),
            QUrl(issuer + QStringLiteral("/token")), QStringLiteral("openid email offline_access")};
}

class SignInTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so a missing server shows as one
    // clear message and not as a row of network failures.
    void SetUp() override
    {
        ASSERT_FALSE(IssuerUrl().isEmpty())
            << "the authorization server of the oauth_server fixture is not running";
        Browser("follow");
    }
    static void Browser(const char* mode) { qputenv("OVRILO_TEST_BROWSER_MODE", mode); }

    // Runs `start` and the event loop until the sign-in finishes.
    static OAuthResult RunToEnd(OAuthSignIn& signIn, const std::function<void()>& start)
    {
        std::optional<OAuthResult> result;
        int finished = 0;
        QEventLoop loop;
        // The loop is also the context object, so the connection ends with it: a signal sent after
        // this method has returned cannot reach the dead locals.
        QObject::connect(&signIn, &OAuthSignIn::Finished, &loop, [&](const OAuthResult& r) {
            ++finished;
            result = r;
            loop.quit();
        });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(kBoundMs);
        start();
        // The sign-in may finish while start() still runs. quit() does nothing to a loop that is
        // not running yet, so exec() would then wait for the whole bound.
        if (!result) loop.exec();
        // Whatever the test does next, a second Finished would be a fault.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, 1) << "Finished must come exactly once";
        if (!result) {
            ADD_FAILURE() << "the sign-in did not finish within " << kBoundMs << " ms";
            return {};
        }
        return *result;
    }

    // For tests that need only the result. The sign-in object is gone on return, so tests that
    // look at the listener or at Running() make their own.
    static OAuthResult SignIn()
    {
        OAuthSignIn signIn(MockClient());
        return RunToEnd(signIn, [&] { signIn.StartBrowserSignIn(); });
    }
};

// Part 0 is the header and part 1 the claims; the signature is not checked. A missing part or bad
// JSON gives an empty object, so a malformed token fails the comparison instead of crashing the
// test.
QJsonObject JwtPart(const QByteArray& token, int part)
{
    return QJsonDocument::fromJson(
               QByteArray::fromBase64(token.split('.').value(part), QByteArray::Base64UrlEncoding))
        .object();
}

TEST_F(SignInTest, FirstSignInThroughTheBrowserYieldsAJwtAccessToken)
{
    OAuthSignIn signIn(MockClient());
    bool waited = false;
    QObject::connect(&signIn, &OAuthSignIn::WaitingForBrowser, [&] { waited = true; });
    const OAuthResult result = RunToEnd(signIn, [&] { signIn.StartBrowserSignIn(); });

    ASSERT_EQ(result.failure, OAuthFailure::None) << result.detail.toStdString();
    EXPECT_TRUE(waited);
    // Header, claims and signature are joined by two dots.
    EXPECT_EQ(result.tokens.accessToken.count('.'), 2);
    EXPECT_EQ(JwtPart(result.tokens.accessToken, 0).value("alg").toString(), "RS256");
    EXPECT_EQ(JwtPart(result.tokens.accessToken, 1).value("iss").toString(), IssuerUrl());
    EXPECT_FALSE(result.tokens.refreshToken.isEmpty());
    EXPECT_GT(result.tokens.expiresAt, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(signIn.ListenerPort(), 0) << "the listener stays open after the sign-in";
}

TEST_F(SignInTest, RefreshYieldsANewAccessTokenWithoutTheBrowser)
{
    const OAuthResult first = SignIn();
    ASSERT_EQ(first.failure, OAuthFailure::None) << first.detail.toStdString();

    OAuthSignIn signIn(MockClient());
    signIn.SetBrowserOpener([](const QUrl&) {
        ADD_FAILURE() << "a refresh opened the browser";
        return false;
    });
    const OAuthResult renewed =
        RunToEnd(signIn, [&] { signIn.StartRefresh(first.tokens.refreshToken); });

    ASSERT_EQ(renewed.failure, OAuthFailure::None) << renewed.detail.toStdString();
    EXPECT_EQ(JwtPart(renewed.tokens.accessToken, 0).value("alg").toString(), "RS256");
    // A refresh that handed back the old token would pass the check above.
    EXPECT_NE(renewed.tokens.accessToken, first.tokens.accessToken);
    EXPECT_FALSE(renewed.tokens.refreshToken.isEmpty());
}

TEST_F(SignInTest, UnknownRefreshTokenIsRefusedByTheServer)
{
    OAuthSignIn signIn(MockClient());
    const OAuthResult result = RunToEnd(signIn, [&] { signIn.StartRefresh("never-issued"); });
    EXPECT_EQ(result.failure, OAuthFailure::Refused);
    EXPECT_EQ(result.oauthError, "invalid_grant");
    EXPECT_TRUE(result.tokens.accessToken.isEmpty());
}

// The state ties an answer to the request of this sign-in, so a foreign answer must yield no
// token.
TEST_F(SignInTest, AnswerWithAnotherStateIsRefused)
{
    Browser("wrong-state");
    const OAuthResult result = SignIn();
    EXPECT_EQ(result.failure, OAuthFailure::StateMismatch) << result.detail.toStdString();
    EXPECT_TRUE(result.tokens.accessToken.isEmpty());
}

// With PKCE the server hashes the verifier sent with the code and compares it with the challenge
// from the authorization request. A mismatch must come back as the server's refusal, without a
// token.
TEST_F(SignInTest, ServerRefusesTheCodeWhenTheVerifierDoesNotMatchTheChallenge)
{
    Browser("tamper-challenge");
    const OAuthResult result = SignIn();
    EXPECT_EQ(result.failure, OAuthFailure::Refused) << result.detail.toStdString();
    EXPECT_FALSE(result.oauthError.isEmpty());
    EXPECT_TRUE(result.tokens.accessToken.isEmpty());
}

TEST_F(SignInTest, UserWhoDeclinesEndsTheSignInWithTheServersError)
{
    Browser("deny");
    const OAuthResult result = SignIn();
    EXPECT_EQ(result.failure, OAuthFailure::Denied) << result.detail.toStdString();
    EXPECT_EQ(result.oauthError, "access_denied");
}

// waitForConnected needs no running event loop, so this also works inside a slot. The socket
// closes on return.
bool Connects(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    // A refused connect ends at once on loopback; the bound only stops a fault.
    return socket.waitForConnected(kBoundMs);
}

TEST_F(SignInTest, ListenerTakesOnly127001AndCancelClosesIt)
{
    Browser("hold");
    OAuthSignIn signIn(MockClient());
    quint16 port = 0;
    // Each start value is the opposite of what the checks want, so they fail if WaitingForBrowser
    // never comes.
    bool reachable = false, otherLoopback = true, ipv6 = true;
    QObject::connect(&signIn, &OAuthSignIn::WaitingForBrowser, [&] {
        port = signIn.ListenerPort();
        reachable = Connects(QHostAddress::LocalHost, port);
        // On Linux this address is loopback too: a listener bound to all addresses would answer
        // here.
        otherLoopback = Connects(QHostAddress(QStringLiteral("127.0.0.2")), port);
        ipv6 = Connects(QHostAddress::LocalHostIPv6, port);
        // Comes after the probes, since it closes the listener that they test.
        signIn.Cancel();
    });
    const OAuthResult result = RunToEnd(signIn, [&] { signIn.StartBrowserSignIn(); });

    EXPECT_EQ(result.failure, OAuthFailure::Cancelled);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(reachable);
    EXPECT_FALSE(otherLoopback) << "the listener takes connections to 127.0.0.2";
    EXPECT_FALSE(ipv6) << "the listener takes connections to ::1";
    QCoreApplication::processEvents();
    EXPECT_FALSE(Connects(QHostAddress::LocalHost, port)) << "the listener outlives the cancel";
}

TEST_F(SignInTest, GivesUpWhenTheUserNeverFinishes)
{
    Browser("hold");
    OAuthSignIn signIn(MockClient());
    // Far below kBoundMs, so that the sign-in's own limit ends the run and not the one in
    // RunToEnd.
    signIn.SetGiveUpAfter(std::chrono::milliseconds(300));
    const OAuthResult result = RunToEnd(signIn, [&] { signIn.StartBrowserSignIn(); });
    EXPECT_EQ(result.failure, OAuthFailure::TimedOut);
    EXPECT_FALSE(signIn.Running());
}

TEST_F(SignInTest, TokenServerWithACertificateFromAnUnknownCaIsNotTrusted)
{
    const QByteArray ca = qgetenv("OVRILO_EXTRA_CA_FILE");
    // Without this variable the server's certificate leads to no known CA. It is put back before
    // the check, as the other tests in this process need it.
    qunsetenv("OVRILO_EXTRA_CA_FILE");
    OAuthSignIn signIn(MockClient());
    // The token's value plays no part: a server that was reached would answer Refused, as it does
    // for "never-issued".
    const OAuthResult result = RunToEnd(signIn, [&] { signIn.StartRefresh("any"); });
    qputenv("OVRILO_EXTRA_CA_FILE", ca);
    EXPECT_EQ(result.failure, OAuthFailure::Network) << result.detail.toStdString();
}

TEST_F(SignInTest, PlainHttpTokenUrlOffLoopbackIsRefusedBeforeTheBrowser)
{
    OAuthClient client = MockClient();
    // The authorize URL stays HTTPS, so the token URL has to be checked at the start and not only
    // when the code is exchanged.
    client.tokenUrl = QUrl(QStringLiteral("http://idp.example/token"));
    OAuthSignIn signIn(client);
    bool opened = false;
    signIn.SetBrowserOpener([&](const QUrl&) { return opened = true; });
    const OAuthResult result = RunToEnd(signIn, [&] { signIn.StartBrowserSignIn(); });
    EXPECT_EQ(result.failure, OAuthFailure::BadEndpoint);
    EXPECT_FALSE(opened);
}

}  // namespace
