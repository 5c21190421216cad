// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The access tokens of the accounts that sign in through the browser (oauth=). An access
// token lives in memory for this run and is renewed with the account's refresh token before
// it runs out; the refresh token lives in the desktop keyring (Secret Service), or, without
// one, in memory for this run only; without a refresh token the browser sign-in gets both.
// Nothing of a token reaches a file, a status text or a log.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "oauth/OAuthSignIn.h"
#include "oauth/RefreshTokenStore.h"

class TKeyring;
namespace ovrilo::wait {
class EventWait;
}  // namespace ovrilo::wait

// The refresh tokens of browser sign-ins in the desktop keyring. Never a file instead:
// without a Secret Service nothing is kept, and Unavailable() says why.
class TKeyringTokenStore final : public ovrilo::oauth::RefreshTokenStore {
public:
    explicit TKeyringTokenStore(TKeyring* keyring) : keyring_(keyring) {}
    void Load(const QString& account, std::function<void(std::optional<QByteArray>)> done) override;
    void Save(const QString& account, const QByteArray& refreshToken,
              std::function<void(bool)> done) override;
    void Forget(const QString& account) override;
    // Why the keyring could not be used when it was last asked; empty when it could.
    const QString& Unavailable() const { return *unavailable_; }

private:
    TKeyring* keyring_;
    // Shared with the keyring's answers, which may come after a caller stopped waiting.
    std::shared_ptr<QString> unavailable_ = std::make_shared<QString>();
};

class TOAuthTokens : public QObject {
    Q_OBJECT
public:
    explicit TOAuthTokens(QObject* parent = nullptr);
    ~TOAuthTokens() override;

    struct Account {
        // The account's keyring entry (TKeyring::EntryKey): host, port, TLS mode and user.
        std::string entry;
        ovrilo::oauth::OAuthClient client;
    };

    // An access token for `account`, waiting in a local event loop (the windows stay
    // usable) for the keyring, the token endpoint or the user in the browser. `refused`:
    // the server refused the token given last, so a new one is got whatever its expiry
    // says. Raises Exception naming why it failed (never with a token in it), EAbortError
    // when Cancel ended it.
    std::string AccessToken(const Account& account, bool refused);
    // Ends a running AccessToken with EAbortError; nothing when none runs.
    void Cancel();
    bool Running() const { return waiting_; }

    // Why this run's sign-ins are kept for this run only (no keyring answered), for the
    // status panel's tooltip; empty otherwise.
    const std::string& Note() const { return note_; }
    // Keyring requests started and not yet answered.
    int PendingKeyring() const;
    TKeyring* Keyring() const { return keyring_; }

    // A token this close to its end is renewed before it is used: a login takes a few
    // seconds, and the server checks the expiry at its end.
    static constexpr std::chrono::seconds kRenewAhead{60};
    // The margin in use. Only tests change it.
    static inline std::chrono::seconds renewAhead = kRenewAhead;
    // How long a browser sign-in waits for the user. Only tests change it.
    std::chrono::milliseconds giveUpAfter = ovrilo::oauth::kSignInGiveUp;

Q_SIGNALS:
    // The browser has the sign-in page: the wait is now the user's.
    void WaitingForBrowser();

private:
    struct Outcome;
    // Runs `start` on a fresh sign-in of `client` and waits for its end.
    ovrilo::oauth::OAuthResult RunSignIn(
        const ovrilo::oauth::OAuthClient& client,
        const std::function<void(ovrilo::oauth::OAuthSignIn&)>& start);
    std::optional<QByteArray> LoadRefreshToken(const QString& key);
    void KeepTokens(const QString& key, const ovrilo::oauth::OAuthTokens& tokens,
                    const std::optional<QByteArray>& before);
    void ForgetRefreshToken(const QString& key);
    // Waits until `done` is true; raises EAbortError when cancelled or when the program
    // ends meanwhile.
    void WaitUntil(const std::shared_ptr<bool>& done);
    void Wake();

    TKeyring* keyring_;
    TKeyringTokenStore keyringStore_;
    ovrilo::oauth::MemoryRefreshTokenStore memoryStore_;
    QHash<QString, ovrilo::oauth::OAuthTokens> accessTokens_;
    QPointer<ovrilo::oauth::OAuthSignIn> signIn_;
    ovrilo::wait::EventWait* wait_ = nullptr;  // while WaitUntil waits
    bool waiting_ = false;
    bool cancelled_ = false;
    std::string note_;
};
