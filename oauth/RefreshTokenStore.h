// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the caller of a sign-in keeps an account's refresh token between runs. The sign-in
// itself never stores anything: it hands the tokens to its caller, who saves the refresh
// token here. A keyring (Secret Service) is the store meant for it; without one, the
// memory store keeps it for this run only. No implementation may put a token in a file.
// The calls answer through a callback because a keyring answers asynchronously.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace ovrilo::oauth {

class RefreshTokenStore {
public:
    virtual ~RefreshTokenStore() = default;
    // `account` names the account (its user and host); `done` gets the token, or nothing
    // when none is stored or the store cannot be read.
    virtual void Load(const QString& account,
                      std::function<void(std::optional<QByteArray>)> done) = 0;
    // `done` gets whether the token was kept.
    virtual void Save(const QString& account, const QByteArray& refreshToken,
                      std::function<void(bool)> done) = 0;
    // Forgets a token the server no longer accepts.
    virtual void Forget(const QString& account) = 0;
};

// For a desktop without a Secret Service: the token lives as long as the program.
class MemoryRefreshTokenStore final : public RefreshTokenStore {
public:
    void Load(const QString& account, std::function<void(std::optional<QByteArray>)> done) override
    {
        const auto it = tokens_.constFind(account);
        done(it == tokens_.cend() ? std::nullopt : std::optional<QByteArray>(*it));
    }
    void Save(const QString& account, const QByteArray& refreshToken,
              std::function<void(bool)> done) override
    {
        tokens_.insert(account, refreshToken);
        done(true);
    }
    void Forget(const QString& account) override { tokens_.remove(account); }

private:
    QHash<QString, QByteArray> tokens_;
};

}  // namespace ovrilo::oauth
