// SPDX-License-Identifier: GPL-3.0-or-later
#include "oauth/OAuthNetworkAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSslCertificate>

#include "core/OAuthProvider.h"
#include "net/TlsSession.h"

namespace ovrilo::oauth {

namespace {

// A token request is small; a server silent for this long is not coming back.
constexpr int kTransferTimeoutMs = 60 * 1000;
// The server's own words about a refusal go into a status text: a line, not a page.
constexpr int kDescriptionLimit = 200;

}  // namespace

OAuthNetworkAccess::OAuthNetworkAccess(QObject* parent) : QNetworkAccessManager(parent)
{
    tls_ = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    const QByteArray extra = qgetenv(net::kExtraCaFileVariable);
    if (!extra.isEmpty()) {
        const QList<QSslCertificate> more =
            QSslCertificate::fromPath(QString::fromLocal8Bit(extra), QSsl::Pem);
        if (more.isEmpty())
            setupError_ = QStringLiteral("no certificate could be read from ") +
                          QString::fromLatin1(net::kExtraCaFileVariable);
        cas += more;
    }
    tls_.setCaCertificates(cas);
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

QNetworkReply* OAuthNetworkAccess::createRequest(Operation op, const QNetworkRequest& request,
                                                 QIODevice* outgoingData)
{
    QNetworkRequest checked(request);
    const QByteArray url = request.url().toEncoded();
    QUrl target = request.url();
    QString refusal = setupError_;
    if (refusal.isEmpty() &&
        CheckOAuthUrl(std::string_view(url.constData(), url.size())) != OAuthEndpointError::None)
        refusal = QStringLiteral(
            "refused to send a sign-in request over plain http "
            "to a host that is not a loopback address");
    if (!refusal.isEmpty()) {
        // An unroutable target keeps the reply's error path the same as for a failed request.
        target = QUrl(QStringLiteral("refused:"));
    }
    checked.setUrl(target);
    checked.setSslConfiguration(tls_);
    checked.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    checked.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, checked, outgoingData);
    // Connected before the caller connects its own handlers, so that the reply's body is
    // still unread here.
    connect(reply, &QNetworkReply::finished, this, [this, reply, refusal] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status / 100 == 2) return;
        QString oauthError;
        const QJsonObject body =
            QJsonDocument::fromJson(reply->peek(reply->bytesAvailable())).object();
        oauthError = body.value(QStringLiteral("error")).toString();
        QString reason = refusal.isEmpty() ? reply->errorString() : refusal;
        const QString description =
            body.value(QStringLiteral("error_description")).toString().left(kDescriptionLimit);
        if (!description.isEmpty()) reason += QStringLiteral(": ") + description;
        emit RequestFailed(status, oauthError, reason);
    });
    return reply;
}

}  // namespace ovrilo::oauth
