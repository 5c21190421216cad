// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OAuthTokens.h"

#include "core/Errors.h"
#include "net/Psock.h"
#include "secret/Keyring.h"
#include "wait/EventWait.h"

using ovrilo::oauth::OAuthClient;
using ovrilo::oauth::OAuthFailure;
using ovrilo::oauth::OAuthResult;
using ovrilo::oauth::OAuthSignIn;
using ovrilo::oauth::OAuthTokens;
using ovrilo::wait::EventWait;

namespace {

// The keyring entry of an account's refresh token. The client and the token endpoint are
// part of it: a refresh token goes back only to the server that issued it, for the
// application it was issued to, even after the account line was changed.
QString RefreshKey(const TOAuthTokens::Account& account)
{
    // The same key is used for the access token cache, the memory store and the keyring.
    return QString::fromStdString(account.entry) + QStringLiteral("#oauth2:") +
           account.client.clientId + QLatin1Char('@') +
           QString::fromLatin1(account.client.tokenUrl.toEncoded());
}

// Why a sign-in failed, for the status panel's tooltip. The sign-in's own detail carries
// the server's error code and description, never a token.
std::string Describe(const OAuthResult& result, bool refreshing,
                     std::chrono::milliseconds giveUpAfter)
{
    const std::string detail = result.detail.toStdString();
    switch (result.failure) {
        // AccessToken brings neither here: it returns on None, and RunSignIn turns Cancelled into
        // EAbortError.
        case OAuthFailure::None:
        case OAuthFailure::Cancelled:
            break;
        case OAuthFailure::BadEndpoint:
        case OAuthFailure::TlsSetup:
        case OAuthFailure::Listener:
            return "The browser sign-in cannot start: " + detail;
        case OAuthFailure::Browser:
            return "The browser sign-in cannot start: no browser could be opened (xdg-open)";
        case OAuthFailure::Denied:
            return "The sign-in in the browser was refused: " + detail;
        case OAuthFailure::StateMismatch:
            return "The browser brought back an answer to another sign-in; it was not used";
        case OAuthFailure::Refused:
            return std::string(refreshing ? "The provider refused to renew the sign-in: "
                                          : "The provider refused the sign-in: ") +
                   detail;
        case OAuthFailure::Network:
            return "The provider's sign-in server could not be reached: " + detail;
        case OAuthFailure::TimedOut:
            // Whole minutes are said as such, anything else in milliseconds: 300000 ms gives "5
            // minutes", 90000 ms gives "90000 ms".
            return "The browser sign-in was given up: it did not finish within " +
                   (giveUpAfter % std::chrono::minutes(1) == std::chrono::milliseconds(0)
                        ? std::to_string(giveUpAfter / std::chrono::minutes(1)) + " minutes"
                        : std::to_string(giveUpAfter.count()) + " ms");
    }
    return detail;
}

}  // namespace

void TKeyringTokenStore::Load(const QString& account,
                              std::function<void(std::optional<QByteArray>)> done)
{
    keyring_->Read(account.toStdString(), [done = std::move(done), unavailable = unavailable_](
                                              TKeyring::ReadStatus status, const QString& token,
                                              const QString& detail) {
        *unavailable = status == TKeyring::ReadStatus::Unavailable ? detail : QString();
        // An entry that is found but empty counts as no token, so that the caller goes on to the
        // browser sign-in.
        if (status == TKeyring::ReadStatus::Found && !token.isEmpty())
            done(token.toLatin1());
        else
            done(std::nullopt);
    });
}

void TKeyringTokenStore::Save(const QString& account, const QByteArray& refreshToken,
                              std::function<void(bool)> done)
{
    // The reason is noted before `done` runs, so whoever is woken by `done` reads the
    // Unavailable() of this very answer.
    keyring_->Write(
        account.toStdString(), QString::fromLatin1(refreshToken),
        [done = std::move(done), unavailable = unavailable_](bool stored, const QString& detail) {
            *unavailable = stored ? QString() : detail;
            done(stored);
        });
}

void TKeyringTokenStore::Forget(const QString& account)
{
    // Nobody waits for the removal, and its outcome is dropped.
    keyring_->Remove(account.toStdString(), [](bool, const QString&) {});
}

TOAuthTokens::TOAuthTokens(QObject* parent)
    : QObject(parent), keyring_(new TKeyring(this)), keyringStore_(keyring_)
{
    keyring_->setObjectName(QStringLiteral("oauthKeyring"));
}

TOAuthTokens::~TOAuthTokens()
{
    // Gone while AccessToken waits: the wait ends (it wakes on this object's destruction),
    // and AccessToken leaves without touching this object again.
    if (signIn_) signIn_->Cancel();
}

int TOAuthTokens::PendingKeyring() const
{
    return keyring_->Pending();
}

void TOAuthTokens::Wake()
{
    // `wait_` is null while no wait runs. An answer that comes then needs no wake: its flag is
    // already set, and WaitUntil looks at the flag before it waits.
    if (wait_) wait_->WakeUp(ovrilo::wait::Wake::Ready);
}

void TOAuthTokens::Cancel()
{
    if (!waiting_) return;
    // Set before the wake, since the woken loop tests it. It also holds between two waits: the
    // next WaitUntil of this AccessToken then throws, unless its answer is already there.
    cancelled_ = true;
    if (signIn_) signIn_->Cancel();
    if (wait_) wait_->WakeUp(ovrilo::wait::Wake::Cancelled);
}

// `done` is tested again after each wake, because a late answer to an earlier request can wake the
// wait too. The flag is shared, so that such an answer still has somewhere to write after its
// waiter has left.
void TOAuthTokens::WaitUntil(const std::shared_ptr<bool>& done)
{
    using ovrilo::wait::Wake;
    while (!*done && !cancelled_) {
        EventWait wait;
        // The local event loop runs other code, which may delete this object.
        wait.WakeOnDestroyed(this);
        wait_ = &wait;
        const Wake woke = wait.Run();
        // Has to come before any member is touched: the object is gone, and `wait_` with it.
        if (woke == Wake::Destroyed) throw EAbortError("The sign-in was stopped");
        wait_ = nullptr;
        // The program is quitting: no later wait would run either.
        if (woke == Wake::Quit) cancelled_ = true;
    }
    // An answer that arrived together with the cancel still counts.
    if (cancelled_ && !*done) throw EAbortError("The sign-in was cancelled");
}

// Turns the signal-driven sign-in into a call that returns its result. Success and failures come
// back as a result; a cancel, a quit or the destruction of this object leaves as EAbortError.
OAuthResult TOAuthTokens::RunSignIn(const OAuthClient& client,
                                    const std::function<void(OAuthSignIn&)>& start)
{
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<OAuthResult>();
    // A child of this object, so it is destroyed along with it if the wait never gets to clean up.
    auto* signIn = new OAuthSignIn(client, this);
    signIn_ = signIn;
    signIn->SetGiveUpAfter(giveUpAfter);
    connect(signIn, &OAuthSignIn::WaitingForBrowser, this, &TOAuthTokens::WaitingForBrowser);
    connect(signIn, &OAuthSignIn::Finished, this,
            [this, done, result, signIn](const OAuthResult& r) {
                *result = r;
                *done = true;
                // Finished may come from inside the sign-in's own timer or reply.
                signIn->deleteLater();
                Wake();
            });
    // Started only after the signals are connected: if Finished comes from inside `start`, `done`
    // is already true and WaitUntil returns without waiting.
    start(*signIn);
    const QPointer<TOAuthTokens> self(this);
    try {
        WaitUntil(done);
    } catch (...) {
        // Gone meanwhile: the sign-in went with this object.
        if (self && signIn_) {
            // A quitting program sets only the flag in WaitUntil, so the sign-in itself is stopped
            // here.
            signIn_->Cancel();
            signIn_->deleteLater();
        }
        throw;
    }
    // The finished sign-in lives on until its deferred deletion; cleared here, a later Cancel does
    // not reach it.
    signIn_ = nullptr;
    if (result->failure == OAuthFailure::Cancelled) throw EAbortError("The sign-in was cancelled");
    return *result;
}

std::optional<QByteArray> TOAuthTokens::LoadRefreshToken(const QString& key)
{
    auto done = std::make_shared<bool>(false);
    auto token = std::make_shared<std::optional<QByteArray>>();
    // One kept for this run (no keyring when it was got) comes first.
    memoryStore_.Load(key, [&](std::optional<QByteArray> t) { *token = std::move(t); });
    // Read at once, so this relies on the memory store calling back before its Load returns.
    if (*token) return *token;
    const QPointer<TOAuthTokens> self(this);
    // The keyring may answer after the wait was given up or this object was deleted, hence shared
    // values and a guarded pointer instead of references.
    keyringStore_.Load(key, [self, done, token](std::optional<QByteArray> t) {
        *token = std::move(t);
        *done = true;
        if (self) self->Wake();
    });
    WaitUntil(done);
    return *token;
}

// Caches the access token, then stores the refresh token in the keyring or, failing that, in
// memory. `before` is the refresh token that was used to get these, if there was one.
void TOAuthTokens::KeepTokens(const QString& key, const OAuthTokens& tokens,
                              const std::optional<QByteArray>& before)
{
    OAuthTokens access = tokens;
    // The cached copy needs no refresh token; that one is left to the two stores.
    access.refreshToken.clear();
    // Done before the wait below, so the new access token stays available to the next call even if
    // that wait is cancelled.
    accessTokens_.insert(key, access);
    // A renewal may bring no new refresh token or the same one again; what is stored then stays,
    // and the keyring is not asked.
    if (tokens.refreshToken.isEmpty() || (before && *before == tokens.refreshToken)) return;
    auto done = std::make_shared<bool>(false);
    auto stored = std::make_shared<bool>(false);
    const QPointer<TOAuthTokens> self(this);
    keyringStore_.Save(key, tokens.refreshToken, [self, done, stored](bool ok) {
        *stored = ok;
        *done = true;
        if (self) self->Wake();
    });
    WaitUntil(done);
    if (*stored) {
        // LoadRefreshToken prefers the memory store, so an older token left there would hide the
        // one just written.
        memoryStore_.Forget(key);
        note_.clear();
        return;
    }
    memoryStore_.Save(key, tokens.refreshToken, [](bool) {});
    note_ = "No desktop keyring (Secret Service) answered: " +
            keyringStore_.Unavailable().toStdString() +
            ". The browser sign-in holds until the program ends; the next run asks again.";
}

void TOAuthTokens::ForgetRefreshToken(const QString& key)
{
    memoryStore_.Forget(key);
    keyringStore_.Forget(key);
}

// Tries the cheapest source first: the cached access token, then a renewal with the refresh token,
// then the browser. Each later step is reached only when the earlier ones gave nothing usable.
std::string TOAuthTokens::AccessToken(const Account& account, bool refused)
{
    // The windows stay usable during the wait, so a second call can come in. There is one
    // `signIn_`, one `wait_` and one `cancelled_`, which two calls cannot share. Thrown before the
    // guard below exists, so the running call keeps its `waiting_`.
    if (waiting_) throw Exception("A sign-in is already under way");
    waiting_ = true;
    cancelled_ = false;
    // Clears `waiting_` on every way out, exceptions included, unless the object was deleted
    // during a wait.
    struct Done {
        TOAuthTokens* self;
        QPointer<TOAuthTokens> alive;
        ~Done()
        {
            if (alive) self->waiting_ = false;
        }
    } done{this, this};

    const QString key = RefreshKey(account);
    const auto cached = accessTokens_.constFind(key);
    if (!refused && cached != accessTokens_.cend()) {
        // A server that said nothing of the expiry gets the token until it refuses it.
        const QDateTime& end = cached->expiresAt;
        // With a margin of 60 s and an end at 12:00:00, the token is still used at 11:58:59 and
        // renewed from 11:59:00 on.
        if (!end.isValid() || QDateTime::currentDateTimeUtc().addSecs(renewAhead.count()) < end)
            return cached->accessToken.toStdString();
    }
    // Removed before the renewal, so that a failed one does not leave the refused or expiring
    // token for the next call.
    accessTokens_.remove(key);

    const std::optional<QByteArray> refresh = LoadRefreshToken(key);
    if (refresh) {
        const OAuthResult renewed =
            RunSignIn(account.client, [&](OAuthSignIn& s) { s.StartRefresh(*refresh); });
        if (renewed.failure == OAuthFailure::None) {
            KeepTokens(key, renewed.tokens, refresh);
            return renewed.tokens.accessToken.toStdString();
        }
        // invalid_grant: the refresh token was revoked or ran out (RFC 6749, 5.2); only a
        // new sign-in in the browser helps. Any other failure is the server's or the
        // link's, and a browser would not mend it.
        const bool spent =
            renewed.failure == OAuthFailure::Refused &&
            (renewed.oauthError == QLatin1String("invalid_grant") || renewed.oauthError.isEmpty());
        // A refusal that names no error counts as spent too. On other failures the refresh token
        // stays stored, and the next call tries it again.
        if (!spent) throw Exception(Describe(renewed, true, giveUpAfter));
        // Forgotten before the browser opens: if the user cancels there, the next call does not
        // try the spent token again.
        ForgetRefreshToken(key);
    }
    const OAuthResult signedIn =
        RunSignIn(account.client, [](OAuthSignIn& s) { s.StartBrowserSignIn(); });
    if (signedIn.failure != OAuthFailure::None)
        throw Exception(Describe(signedIn, false, giveUpAfter));
    // No earlier token to compare with, so whatever refresh token came is stored.
    KeepTokens(key, signedIn.tokens, std::nullopt);
    return signedIn.tokens.accessToken.toStdString();
}
