// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The network access of a sign-in: every request to an authorization server goes through
// here, which checks the server's certificate against the system's trust store plus the CA
// file that OVRILO_EXTRA_CA_FILE names (never instead of them, never switched off), refuses
// a URL that CheckOAuthUrl refuses, and follows no redirect: a token endpoint that sends one
// elsewhere is not trusted with the code or the refresh token.

#include <QNetworkAccessManager>
#include <QSslConfiguration>

namespace ovrilo::oauth {

class OAuthNetworkAccess final : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit OAuthNetworkAccess(QObject* parent = nullptr);

    // Empty when the TLS setup works; else why not (the extra CA file is unusable).
    const QString& SetupError() const { return setupError_; }

Q_SIGNALS:
    // A request failed: its HTTP status (0 without one), the server's OAuth "error" code
    // (RFC 6749 5.2) if it sent one, and what failed in words. Emitted before anyone else
    // reads the reply. Never carries a token.
    void RequestFailed(int httpStatus, const QString& oauthError, const QString& reason);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    QSslConfiguration tls_;
    QString setupError_;
};

}  // namespace ovrilo::oauth
