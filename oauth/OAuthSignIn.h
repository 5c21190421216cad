// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The browser sign-in of one account (OAuth 2.0 authorization code grant, RFC 6749 4.1,
// done as RFC 8252 says for native apps), and renewing its access token with a refresh
// token. The system browser gets the authorization URL; the server sends the browser back
// to a listener on 127.0.0.1 only, on a free port; PKCE S256 (RFC 7636) and a random
// `state` bind the answer to this request; the code is exchanged for tokens over HTTPS
// (or http:// to a loopback address only). The tokens go to the caller, never to a file or
// a log: keeping the refresh token (RefreshTokenStore) is the caller's job.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

#include "oauth/BrowserOpener.h"
#include "oauth/Pkce.h"

class QOAuth2AuthorizationCodeFlow;
class QOAuthHttpServerReplyHandler;

namespace ovrilo::oauth {

class OAuthNetworkAccess;

// An application registered at the provider, and where its endpoints are.
struct OAuthClient {
    QString clientId;
    QString clientSecret;  // empty when the registration has none
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QString scope;  // space-separated
};

struct OAuthTokens {
    QByteArray accessToken;
    QDateTime expiresAt;      // UTC; invalid when the server did not say
    QByteArray refreshToken;  // the server's new one, or the one renewed with
};

enum class OAuthFailure {
    None,
    BadEndpoint,    // a URL that CheckOAuthUrl refuses, or no client id
    TlsSetup,       // the extra CA file is unusable
    Listener,       // the loopback listener could not be opened
    Browser,        // no browser could be started
    Denied,         // the server sent the browser back with an error (the user said no)
    StateMismatch,  // the answer on the listener belongs to another request
    Refused,        // the token endpoint refused the code or the refresh token
    Network,        // the token endpoint could not be reached or its certificate failed
    TimedOut,       // no answer within the give-up time
    Cancelled,
};

struct OAuthResult {
    OAuthFailure failure = OAuthFailure::None;
    QString detail;      // why, in words (the server's "error" code among them); no token
    QString oauthError;  // the server's RFC 6749 error code, e.g. "invalid_grant"
    OAuthTokens tokens;  // set when failure is None
};

// How long a sign-in waits for the user in the browser before it gives up.
inline constexpr std::chrono::milliseconds kSignInGiveUp = std::chrono::minutes(5);

class OAuthSignIn final : public QObject {
    Q_OBJECT
public:
    explicit OAuthSignIn(OAuthClient client, QObject* parent = nullptr);
    ~OAuthSignIn() override;

    // The browser gets the authorization URL; Finished comes once the tokens are in, or on
    // failure, cancel or give-up. A running operation is cancelled first.
    void StartBrowserSignIn();
    // A new access token for `refreshToken`, without the browser; Finished as above.
    void StartRefresh(const QByteArray& refreshToken);
    // Ends the running operation with Cancelled (nothing if none runs).
    void Cancel();
    bool Running() const { return running_; }

    void SetGiveUpAfter(std::chrono::milliseconds after) { giveUpAfter_ = after; }
    void SetBrowserOpener(BrowserOpener opener) { opener_ = std::move(opener); }
    // The loopback listener's port while a browser sign-in waits; 0 otherwise.
    quint16 ListenerPort() const;

Q_SIGNALS:
    // The browser has the URL; the sign-in waits for the user.
    void WaitingForBrowser();
    // Exactly once per Start call. A handler that ends the sign-in object uses
    // deleteLater(): the signal may come from inside the object's own timer.
    void Finished(const ovrilo::oauth::OAuthResult& result);

private:
    bool Prepare();
    void OnCallback(const QVariantMap& values);
    void OnGranted();
    void Finish(OAuthFailure failure, const QString& detail, const QString& oauthError = {});
    void TearDown();

    OAuthClient client_;
    BrowserOpener opener_;
    std::chrono::milliseconds giveUpAfter_ = kSignInGiveUp;
    QTimer giveUp_;
    bool running_ = false;
    QByteArray refreshedWith_;
    PkcePair pkce_;
    QPointer<QOAuth2AuthorizationCodeFlow> flow_;
    QPointer<QOAuthHttpServerReplyHandler> listener_;
    QPointer<OAuthNetworkAccess> network_;
};

}  // namespace ovrilo::oauth
