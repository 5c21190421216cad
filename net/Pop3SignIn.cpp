// SPDX-License-Identifier: GPL-3.0-or-later

#include "net/Pop3SignIn.h"

#include <openssl/evp.h>

#include <QPointer>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base64.h"
#include "core/Pop3Reply.h"
#include "core/Pop3Text.h"
#include "core/SaslText.h"
#include "core/SecretWipe.h"
#include "net/Pop3Refusal.h"
#include "net/Psock.h"
#include "net/SaslClient.h"

namespace ovrilo::net {

namespace {

const char* const kAuthenticationFailed = "Authentication failed";
const char* const kUnsafeCredentials =
    "User name or password holds a line break or a NUL byte; nothing of it was sent";
const char* const kNoStls = "The server does not offer STLS: the connection cannot be made secure";
const char* const kStlsRefused = "The server refused STLS: ";
const char* const kNoApopTimestamp = "The server's greeting offers no APOP";
const char* const kNoMechanism = "This login method is not available: ";
const char* const kNotOffered = "The server does not offer ";
const char* const kSaslBroken = "The login exchange failed: ";
const char* const kNoSaslReply = "The server's answer to AUTH is no POP3 reply";
const char* const kServerUnproven =
    "The server did not prove that it knows the password (SCRAM): the login was stopped";
const char* const kDerivationAborted = "Login key derivation aborted";
// More challenges than any mechanism here needs (SCRAM takes two): a server that keeps
// asking is stopped.
constexpr int kMaxSaslRounds = 8;

// A CR or LF would end the command early and make the rest a command of its own; a NUL
// would cut it off before its line end. Either way the server would read something else
// than what the user gave.
void RequireOneLine(const std::string& value)
{
    if (!IsOneLine(value)) throw Exception(kUnsafeCredentials);
}

// What a secret reads as wherever it would show.
constexpr std::string_view kMask = "***";

// `text` with every occurrence of `secret` masked.
std::string WithoutSecret(std::string text, const std::string& secret)
{
    if (secret.empty()) return text;
    for (size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size()))
        text.replace(at, secret.size(), kMask);
    return text;
}

// APOP's digest (RFC 1939, 7): MD5 of the timestamp and the password, in lower-case hex.
std::string ApopDigest(const std::string& timestamp, const std::string& password)
{
    const std::string input = timestamp + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw Exception(std::string(kNoMechanism) + "APOP");
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back("0123456789abcdef"[digest[i] >> 4]);
        hex.push_back("0123456789abcdef"[digest[i] & 15]);
    }
    return hex;
}

}  // namespace

std::string Pop3SignIn::Masked(std::string text) const
{
    // The longest first: one secret may hold another (a password and the same in UTF-8
    // with a character more), and masking the shorter first would leave the rest showing.
    std::vector<const std::string*> longestFirst;
    for (const std::string& secret : secrets_) longestFirst.push_back(&secret);
    std::stable_sort(
        longestFirst.begin(), longestFirst.end(),
        [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* secret : longestFirst) text = WithoutSecret(std::move(text), *secret);
    return text;
}

std::string Pop3SignIn::Traced(TraceDirection direction, std::string_view text) const
{
    std::string shown = Masked(std::string(text));
    // Whatever else the masking relies on, the argument of PASS is never shown.
    if (direction == TraceDirection::Sent && shown.rfind("PASS ", 0) == 0) shown = "PASS ***";
    return shown;
}

std::string Pop3SignIn::SecretCommand(Pop3Channel& channel, const std::string& line,
                                      const std::string& secret)
{
    // Masked from here on: a server may echo what it was sent, and a status text may end
    // up in a log.
    if (!secret.empty()) secrets_.push_back(secret);
    return channel.Command(line);
}

void Pop3SignIn::SecureWithStls(Pop3Channel& channel)
{
    // Without STLS in CAPA there is no asking for it: whoever stripped it (a server as it
    // is, or someone in the middle) gets no login command in plain text.
    if (!channel.Capabilities().stls) throw Exception(kNoStls);
    const std::string reply = channel.Command("STLS");
    if (!IsPositiveReply(reply))
        throw Exception(kStlsRefused + reply.substr(0, LengthWithoutLineEnd(reply)));
    channel.UpgradeToTls();
    channel.Capabilities();
}

Pop3SignIn::Account::~Account()
{
    WipeSecret(password);
    WipeSecret(saslPassword);
}

void Pop3SignIn::Forget()
{
    for (std::string& secret : secrets_) WipeSecret(secret);
    secrets_.clear();
}

std::string Pop3SignIn::LogIn(Pop3Channel& channel, const Account& account,
                              const std::string& greeting)
{
    RequireOneLine(account.user);
    RequireOneLine(account.password);
    RequireOneLine(account.saslUser);
    RequireOneLine(account.saslPassword);
    Forget();
    secrets_.push_back(account.password);
    if (!account.saslPassword.empty()) secrets_.push_back(account.saslPassword);
    AuthMethod method = account.method;
    if (method == AuthMethod::Auto) method = StrongestOffered(channel);
    switch (method) {
        case AuthMethod::User:
            LogInUserPass(channel, account.user, account.password);
            break;
        case AuthMethod::Apop:
            LogInApop(channel, account, greeting);
            break;
        default:
            Authenticate(channel, account, method);
            break;
    }
    Forget();
    return MethodName(method);
}

AuthMethod Pop3SignIn::StrongestOffered(Pop3Channel& channel)
{
    const Pop3Capabilities& offered = channel.Capabilities();
    if (offered.OffersSasl("SCRAM-SHA-256")) return AuthMethod::ScramSha256;
    if (offered.OffersSasl("SCRAM-SHA-1")) return AuthMethod::ScramSha1;
    // The password itself goes over the wire with these: only inside TLS.
    const bool protectedLink = channel.TlsActive();
    if (protectedLink && offered.OffersSasl("PLAIN")) return AuthMethod::Plain;
    if (protectedLink && offered.OffersSasl("LOGIN")) return AuthMethod::Login;
    return AuthMethod::User;
}

void Pop3SignIn::RequireOffered(Pop3Channel& channel, AuthMethod method)
{
    const Pop3Capabilities& offered = channel.Capabilities();
    // A server without CAPA, or whose CAPA lists no SASL mechanism, may still take AUTH:
    // CAPA is optional (RFC 2449), and some servers list SASL nowhere. Such a server is
    // asked as ever, and its answer says whether it takes the mechanism. So is one whose
    // list was longer than what was kept of it.
    if (!offered.known || offered.sasl.empty() || offered.cut) return;
    const std::string name = MethodName(method);
    if (offered.OffersSasl(name)) return;
    // Only names as SASL writes them (RFC 4422, 3.1) are repeated: the list is the
    // server's text, and the message ends up on the screen.
    std::string list;
    for (const std::string& mechanism : offered.sasl) {
        if (!IsSaslMechanismName(mechanism)) continue;
        if (!list.empty()) list += ", ";
        list += mechanism;
    }
    throw Exception(kNotOffered + name + (list.empty() ? std::string() : "; it offers " + list));
}

void Pop3SignIn::LogInUserPass(Pop3Channel& channel, std::string user, std::string password)
{
    bool handledOnce = false;
    // The server's text is not passed on: it may echo what was sent, the password too.
    const auto accepted = [&](const std::string& reply) {
        if (IsPositiveReply(reply)) return true;
        // Its response code is kept: the code alone says what the refusal means.
        if (handledOnce || !channel.TryAgain(user, password))
            throw EPop3Refusal(kAuthenticationFailed, reply);
        handledOnce = true;
        return false;
    };
    for (;;) {
        // Checked on every round: the user may have given new ones.
        RequireOneLine(user);
        RequireOneLine(password);
        if (secrets_.empty() || secrets_.back() != password) secrets_.push_back(password);
        if (!accepted(channel.Command("USER " + user))) continue;
        if (!accepted(SecretCommand(channel, "PASS " + password, password))) continue;
        return;
    }
}

void Pop3SignIn::LogInApop(Pop3Channel& channel, const Account& account,
                           const std::string& greeting)
{
    const auto timestamp = ApopTimestamp(greeting);
    if (!timestamp) throw Exception(kNoApopTimestamp);
    const std::string digest = ApopDigest(*timestamp, account.password);
    const std::string reply = SecretCommand(channel, "APOP " + account.user + " " + digest, digest);
    if (!IsPositiveReply(reply)) throw EPop3Refusal(Masked(reply), reply);
}

void Pop3SignIn::Authenticate(Pop3Channel& channel, const Account& account, AuthMethod method)
{
    // Shared with the thread that may derive SCRAM's key: should a cancel end the wait
    // for it, that thread still finishes with what it was given.
    const std::shared_ptr<SaslClient> client =
        MakeSaslClient(method, account.saslUser.empty() ? account.user : account.saslUser,
                       account.saslPassword.empty() ? account.password : account.saslPassword);
    if (!client) throw Exception(std::string(kNoMechanism) + MethodName(method));
    if (std::string why; !client->Usable(why)) throw Exception(kSaslBroken + why);
    // What Auto chose is among what the server offers; a method the account names is
    // checked against that before it is asked for.
    if (account.method != AuthMethod::Auto) RequireOffered(channel, method);
    // Always the mechanism alone first, the response after the server's "+": a token
    // is longer than the 255 octets RFC 5034 allows an initial response in the line.
    std::string reply = channel.Command(std::string("AUTH ") + client->Name());
    for (int round = 0;; ++round) {
        switch (ClassifyReply(reply)) {
            case ReplyKind::Positive:
                // A "+OK" is no proof: SCRAM's server proves itself with its last message,
                // and one that did not may be anyone (RFC 5802, 9). Nothing of the mailbox
                // is touched; the exchange is over, so there is nothing to cancel.
                if (client->MustProveServer() && !client->ServerVerified())
                    throw Exception(kServerUnproven);
                return;
            case ReplyKind::Negative:
                throw EPop3Refusal(Masked(reply), reply);
            case ReplyKind::Other:
                throw Exception(kNoSaslReply);
            case ReplyKind::Continuation:
                break;
        }
        const auto challenge = DecodeBase64Strict(ContinuationText(reply));
        std::string response;
        std::string why;
        bool ok = false;
        if (!challenge)
            why = "the server's challenge is not Base64";
        else if (round >= kMaxSaslRounds || client->Refused())
            why = "the server asked for more than the mechanism gives";
        else {
            // SCRAM's key derivation may take seconds: it runs aside while the window
            // lives on, and a cancel or the time-out ends the wait for it.
            if (auto work = client->Preparation(*challenge))
                channel.RunAside(std::move(work), kDerivationAborted);
            ok = client->Step(*challenge, response, why);
        }
        if (!ok) {
            // Masked: the reason may quote what the server sent, and it may echo a secret.
            const std::string failure = Masked(kSaslBroken + why);
            // "*" ends the exchange (RFC 5034, 4); the server answers it with "-ERR". What
            // it answers, or that it answers nothing, does not change why it ended.
            QPointer<QObject> session(channel.Lifetime());
            try {
                channel.Command("*");
            } catch (const ESockError&) {
                if (!session) throw;
            }
            throw Exception(failure);
        }
        // Every response is derived from the secret, or is it: masked, encoded or not.
        secrets_.push_back(response);
        const std::string line = EncodeBase64(response);
        reply = SecretCommand(channel, line, line);
    }
}

}  // namespace ovrilo::net
