// SPDX-License-Identifier: GPL-3.0-or-later
#include "oauth/OAuthSignIn.h"

#include <QHostAddress>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QOAuthOobReplyHandler>
#include <QRandomGenerator>

#include <array>

#include "core/OAuthProvider.h"
#include "oauth/OAuthNetworkAccess.h"

namespace ovrilo::oauth {

namespace {

// What the browser shows once it has brought the answer back to the listener.
constexpr const char* kDonePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ovrilo</title></head>"
    "<body><p>Ovrilo has your answer. You can close this browser window now.</p>"
    "<p>Ovrilo 已收到回覆,可以關閉此瀏覽器視窗。</p></body></html>";

// 128 bits of `state`: not guessable by a page that tries to plant its own code.
QString RandomState()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words))
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool UrlAllowed(const QUrl& url)
{
    const QByteArray text = url.toEncoded();
    return url.isValid() && CheckOAuthUrl(std::string_view(text.constData(), text.size())) ==
                                OAuthEndpointError::None;
}

}  // namespace

OAuthSignIn::OAuthSignIn(OAuthClient client, QObject* parent)
    : QObject(parent), client_(std::move(client)), opener_(DesktopBrowserOpener())
{
    giveUp_.setSingleShot(true);
    connect(&giveUp_, &QTimer::timeout, this,
            [this] { Finish(OAuthFailure::TimedOut, QStringLiteral("no answer in time")); });
}

OAuthSignIn::~OAuthSignIn()
{
    TearDown();
}

quint16 OAuthSignIn::ListenerPort() const
{
    return listener_ && listener_->isListening() ? listener_->port() : 0;
}

bool OAuthSignIn::Prepare()
{
    if (running_) Finish(OAuthFailure::Cancelled, QStringLiteral("started again"));
    running_ = true;
    if (client_.clientId.isEmpty() || !UrlAllowed(client_.authorizeUrl) ||
        !UrlAllowed(client_.tokenUrl)) {
        Finish(OAuthFailure::BadEndpoint,
               QStringLiteral("no client id, or an authorization or token URL that is neither "
                              "https:// nor http:// to a loopback address"));
        return false;
    }
    network_ = new OAuthNetworkAccess(this);
    if (!network_->SetupError().isEmpty()) {
        Finish(OAuthFailure::TlsSetup, network_->SetupError());
        return false;
    }
    flow_ = new QOAuth2AuthorizationCodeFlow(this);
    flow_->setNetworkAccessManager(network_);
    flow_->setAuthorizationUrl(client_.authorizeUrl);
    flow_->setAccessTokenUrl(client_.tokenUrl);
    flow_->setClientIdentifier(client_.clientId);
    flow_->setClientIdentifierSharedKey(client_.clientSecret);
    flow_->setScope(client_.scope);
    connect(flow_, &QAbstractOAuth::granted, this, &OAuthSignIn::OnGranted);
    connect(network_, &OAuthNetworkAccess::RequestFailed, this,
            [this](int status, const QString& oauthError, const QString& reason) {
                // A reply from the server (a status) is a refusal; none is a failed link.
                Finish(status != 0 ? OAuthFailure::Refused : OAuthFailure::Network,
                       oauthError.isEmpty() ? reason : oauthError + QStringLiteral(": ") + reason,
                       oauthError);
            });
    giveUp_.start(giveUpAfter_);
    return true;
}

void OAuthSignIn::StartBrowserSignIn()
{
    if (!Prepare()) return;
    // RFC 8252 7.3 and 8.3: the loopback address itself, never every address; port 0 lets
    // the system pick a free one.
    listener_ = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, this);
    if (!listener_->isListening()) {
        Finish(OAuthFailure::Listener, QStringLiteral("cannot listen on 127.0.0.1"));
        return;
    }
    listener_->setCallbackText(QString::fromUtf8(kDonePage));
    pkce_ = MakePkcePair();
    flow_->setState(RandomState());
    flow_->setModifyParametersFunction(
        [verifier = pkce_.verifier, challenge = pkce_.challenge](
            QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->insert(QStringLiteral("code_challenge"), challenge);
                parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                parameters->insert(QStringLiteral("code_verifier"), verifier);
            }
        });
    // Ahead of the flow's own handler (connected by setReplyHandler): a wrong state or an
    // error ends the sign-in here, where the flow would only log it and wait on.
    connect(listener_, &QAbstractOAuthReplyHandler::callbackReceived, this,
            &OAuthSignIn::OnCallback);
    flow_->setReplyHandler(listener_);
    connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) {
        if (!opener_ || !opener_(url)) {
            Finish(OAuthFailure::Browser, QStringLiteral("no browser could be started"));
            return;
        }
        emit WaitingForBrowser();
    });
    flow_->grant();
}

void OAuthSignIn::StartRefresh(const QByteArray& refreshToken)
{
    if (!Prepare()) return;
    refreshedWith_ = refreshToken;
    // Token replies need a reply handler, but no listener; the flow has none by default.
    flow_->setReplyHandler(new QOAuthOobReplyHandler(flow_));
    flow_->setRefreshToken(QString::fromLatin1(refreshToken));
    flow_->refreshAccessToken();
}

void OAuthSignIn::Cancel()
{
    if (running_) Finish(OAuthFailure::Cancelled, QStringLiteral("cancelled"));
}

void OAuthSignIn::OnCallback(const QVariantMap& values)
{
    if (!running_) return;
    OAuthFailure failure = OAuthFailure::None;
    QString detail;
    const QString error = values.value(QStringLiteral("error")).toString();
    if (!error.isEmpty()) {
        failure = OAuthFailure::Denied;
        detail = error + QStringLiteral(": ") +
                 values.value(QStringLiteral("error_description")).toString().left(200);
    } else if (!flow_ || values.value(QStringLiteral("state")).toString() != flow_->state()) {
        failure = OAuthFailure::StateMismatch;
        detail = QStringLiteral("the answer in the browser belongs to another sign-in");
    } else if (values.value(QStringLiteral("code")).toString().isEmpty()) {
        failure = OAuthFailure::Denied;
        detail = QStringLiteral("the server sent no authorization code");
    }
    // Otherwise the flow exchanges the code next. A failure ends the sign-in once the
    // listener has answered the browser, which it does after this signal.
    if (failure != OAuthFailure::None)
        QMetaObject::invokeMethod(
            this, [this, failure, detail, error] { Finish(failure, detail, error); },
            Qt::QueuedConnection);
}

void OAuthSignIn::OnGranted()
{
    if (!running_ || !flow_) return;
    OAuthResult result;
    result.tokens.accessToken = flow_->token().toLatin1();
    result.tokens.expiresAt = flow_->expirationAt().toUTC();
    result.tokens.refreshToken = flow_->refreshToken().toLatin1();
    // A server may keep the refresh token it has (RFC 6749 6): the old one stays good.
    if (result.tokens.refreshToken.isEmpty()) result.tokens.refreshToken = refreshedWith_;
    if (result.tokens.accessToken.isEmpty()) {
        Finish(OAuthFailure::Refused, QStringLiteral("the server sent no access token"));
        return;
    }
    TearDown();
    emit Finished(result);
}

void OAuthSignIn::Finish(OAuthFailure failure, const QString& detail, const QString& oauthError)
{
    if (!running_) return;
    TearDown();
    OAuthResult result;
    result.failure = failure;
    result.detail = detail;
    result.oauthError = oauthError;
    emit Finished(result);
}

void OAuthSignIn::TearDown()
{
    running_ = false;
    giveUp_.stop();
    refreshedWith_.clear();
    pkce_ = {};
    // Deleted later: this may run inside one of their own signals.
    if (listener_) {
        listener_->close();
        listener_->disconnect(this);
        listener_->deleteLater();
    }
    if (flow_) {
        flow_->disconnect(this);
        flow_->deleteLater();
    }
    if (network_) {
        network_->disconnect(this);
        network_->deleteLater();
    }
    listener_ = nullptr;
    flow_ = nullptr;
    network_ = nullptr;
}

}  // namespace ovrilo::oauth
