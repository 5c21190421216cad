// SPDX-License-Identifier: GPL-3.0-or-later
// The mechanisms: the short fixed formats written here (PLAIN, LOGIN, XOAUTH2,
// OAUTHBEARER), the ones with real cryptography (SCRAM, CRAM-MD5) through GNU SASL.

#include "net/SaslClient.h"

#include <gsasl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <optional>
#include <string_view>

#include "core/SaslText.h"

namespace ovrilo::net {

namespace {

// Sends one fixed message as the answer to the first challenge (servers send an empty
// one after the mechanism's AUTH line). A server that refuses a token sends one more
// challenge, its error; the answer to it lets the server say "-ERR" (`errorAnswer`; for
// mechanisms without that exchange there is none, and a second challenge is a fault).
class OneMessage final : public SaslClient {
public:
    OneMessage(const char* name, std::string message, const std::string_view* errorAnswer)
        : name_(name), message_(std::move(message)), errorAnswer_(errorAnswer)
    {
    }
    const char* Name() const override { return name_; }
    bool Step(const std::string& challenge, std::string& response, std::string& why) override
    {
        switch (round_++) {
            case 0:
                if (!challenge.empty()) break;
                response = message_;
                return true;
            case 1:
                if (errorAnswer_ == nullptr) break;
                response = std::string(*errorAnswer_);
                refused_ = true;
                return true;
            default:
                break;
        }
        why = "the server's challenge does not fit " + std::string(name_);
        return false;
    }
    bool Refused() const override { return refused_; }

private:
    const char* name_;
    std::string message_;
    const std::string_view* errorAnswer_;
    int round_ = 0;
    bool refused_ = false;
};

// LOGIN (a draft that never became a standard, but servers offer it): the user name,
// then the password, each to a challenge of its own whatever that challenge says.
class LoginSteps final : public SaslClient {
public:
    LoginSteps(std::string user, std::string password)
        : user_(std::move(user)), password_(std::move(password))
    {
    }
    const char* Name() const override { return "LOGIN"; }
    bool Step(const std::string&, std::string& response, std::string& why) override
    {
        if (round_ == 0)
            response = user_;
        else if (round_ == 1)
            response = password_;
        else {
            why = "the server asked for more than LOGIN gives";
            return false;
        }
        ++round_;
        return true;
    }

private:
    std::string user_;
    std::string password_;
    int round_ = 0;
};

// The library's context, made once for the program's life.
Gsasl* Library()
{
    static Gsasl* const context = [] {
        Gsasl* c = nullptr;
        return gsasl_init(&c) == GSASL_OK ? c : nullptr;
    }();
    return context;
}

// The SCRAM variants: the hash the mechanism is named after.
const EVP_MD* ScramHash(std::string_view name)
{
    if (name == "SCRAM-SHA-256") return EVP_sha256();
    if (name == "SCRAM-SHA-1") return EVP_sha1();
    return nullptr;
}

// SCRAM's SaltedPassword (RFC 5802, 3) derived ahead of the step that needs it, in the
// hex the library takes it in. Written by the thread that derives it; read once `ready`.
struct DerivedKey {
    std::string challenge;  // the server-first-message it was derived for
    std::string hex;
    std::atomic<bool> ready{false};
};

std::string Hex(const unsigned char* bytes, size_t length)
{
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex.push_back("0123456789abcdef"[bytes[i] >> 4]);
        hex.push_back("0123456789abcdef"[bytes[i] & 15]);
    }
    return hex;
}

// A string as SASLprep leaves it (RFC 4013, for the "query" strings a client sends: code
// points not assigned yet are let through); nothing when SASLprep refuses it.
std::optional<std::string> Prepared(const std::string& text)
{
    char* out = nullptr;
    if (gsasl_saslprep(text.c_str(), GSASL_ALLOW_UNASSIGNED, &out, nullptr) != GSASL_OK) {
        gsasl_free(out);
        return std::nullopt;
    }
    std::string prepared(out);
    gsasl_free(out);
    return prepared;
}

class LibraryMechanism final : public SaslClient {
public:
    LibraryMechanism(const char* name, const std::string& user, const std::string& password)
        : name_(name), hash_(ScramHash(name))
    {
        Gsasl* library = Library();
        if (library == nullptr) {
            setupError_ = "the SASL library cannot start";
            return;
        }
        // Both mechanisms send the user name, and derive their keys from the password,
        // as SASLprep leaves them: what it refuses cannot be sent at all.
        if (!Prepared(user)) {
            unusable_ = "the user name cannot be used with " + std::string(name) +
                        ": it is not valid UTF-8, or holds characters that SASLprep "
                        "(RFC 4013) does not allow";
            return;
        }
        const auto prepared = Prepared(password);
        if (!prepared) {
            unusable_ = "the password cannot be used with " + std::string(name) +
                        ": it is not valid UTF-8, or holds characters that SASLprep "
                        "(RFC 4013) does not allow";
            return;
        }
        if (hash_ != nullptr) preparedPassword_ = *prepared;
        const int rc = gsasl_client_start(library, name, &session_);
        if (rc != GSASL_OK) {
            session_ = nullptr;
            setupError_ = gsasl_strerror(rc);
            return;
        }
        gsasl_property_set(session_, GSASL_AUTHID, user.c_str());
        gsasl_property_set(session_, GSASL_PASSWORD, password.c_str());
    }
    ~LibraryMechanism() override
    {
        if (session_ != nullptr) gsasl_finish(session_);
        OPENSSL_cleanse(preparedPassword_.data(), preparedPassword_.size());
    }
    LibraryMechanism(const LibraryMechanism&) = delete;
    LibraryMechanism& operator=(const LibraryMechanism&) = delete;

    const char* Name() const override { return name_; }
    bool Usable(std::string& why) const override
    {
        why = unusable_;
        return unusable_.empty();
    }
    bool MustProveServer() const override { return hash_ != nullptr; }
    bool ServerVerified() const override { return verified_; }

    std::function<void()> Preparation(const std::string& challenge) override
    {
        if (hash_ == nullptr || session_ == nullptr || round_ != kServerFirst || done_) return {};
        std::string why;
        const auto first = ParseScramServerFirst(challenge, why);
        if (!first) return {};
        auto key = std::make_shared<DerivedKey>();
        key->challenge = challenge;
        derived_ = key;
        return [key, hash = hash_, password = preparedPassword_, salt = first->salt,
                iterations = first->iterations]() mutable {
            unsigned char out[EVP_MAX_MD_SIZE];
            const int length = EVP_MD_get_size(hash);
            const bool ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                              reinterpret_cast<const unsigned char*>(salt.data()),
                                              static_cast<int>(salt.size()),
                                              static_cast<int>(iterations), hash, length, out) == 1;
            OPENSSL_cleanse(password.data(), password.size());
            if (!ok) return;  // the step derives it itself
            key->hex = Hex(out, static_cast<size_t>(length));
            OPENSSL_cleanse(out, sizeof out);
            key->ready.store(true, std::memory_order_release);
        };
    }

    bool Step(const std::string& challenge, std::string& response, std::string& why) override
    {
        if (session_ == nullptr) {
            why = unusable_.empty() ? setupError_ : unusable_;
            return false;
        }
        if (done_) {
            why = "the server asked for more after the exchange was complete";
            return false;
        }
        const int round = round_++;
        if (hash_ != nullptr && round == kServerFirst) {
            // Checked here, before the library derives anything: the iteration count
            // decides how long the derivation runs.
            if (!ParseScramServerFirst(challenge, why)) return false;
            if (derived_ && derived_->challenge == challenge &&
                derived_->ready.load(std::memory_order_acquire)) {
                gsasl_property_set(session_, GSASL_SCRAM_SALTED_PASSWORD, derived_->hex.c_str());
                // The key is all the rest of the exchange needs.
                gsasl_property_set(session_, GSASL_PASSWORD, nullptr);
            }
            derived_.reset();
        }
        if (hash_ != nullptr && round == kServerFinal) {
            if (const auto reason = ScramServerError(challenge)) {
                why = "the server refused the login: " + *reason;
                return false;
            }
        }
        char* output = nullptr;
        size_t length = 0;
        const int rc = gsasl_step(session_, challenge.data(), challenge.size(), &output, &length);
        if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
            gsasl_free(output);
            if (hash_ != nullptr && round == kServerFinal)
                why = std::string("the server did not prove that it knows the password (") +
                      (rc == GSASL_AUTHENTICATION_ERROR
                           ? "its SCRAM signature does not match)"
                           : "its last SCRAM message holds no signature)");
            else
                why = gsasl_strerror(rc);
            return false;
        }
        response.assign(output != nullptr ? output : "", output != nullptr ? length : 0);
        gsasl_free(output);
        // GSASL_OK: the server's last message checked out; the empty answer then lets it
        // say "+OK". For SCRAM that is the server-final-message with the server's
        // signature: proof that it knows the password too.
        done_ = rc == GSASL_OK;
        verified_ = done_ && hash_ != nullptr && round == kServerFinal;
        return true;
    }

private:
    // SCRAM's rounds: the client's first message (to the empty challenge), its last (to
    // the server's first), and the check of the server's last.
    static constexpr int kServerFirst = 1;
    static constexpr int kServerFinal = 2;

    const char* name_;
    const EVP_MD* hash_;  // SCRAM's; nullptr for CRAM-MD5
    Gsasl_session* session_ = nullptr;
    std::string setupError_;
    std::string unusable_;
    std::string preparedPassword_;  // SCRAM's, for the derivation
    std::shared_ptr<DerivedKey> derived_;
    int round_ = 0;
    bool done_ = false;
    bool verified_ = false;
};

const std::string_view kXOAuth2Answer = kXOAuth2ErrorAnswer;
const std::string_view kOAuthBearerAnswer = kOAuthBearerErrorAnswer;

}  // namespace

std::unique_ptr<SaslClient> MakeSaslClient(ovrilo::AuthMethod method, const std::string& user,
                                           const std::string& secret)
{
    using ovrilo::AuthMethod;
    switch (method) {
        case AuthMethod::Plain:
            return std::make_unique<OneMessage>("PLAIN", PlainMessage(user, secret), nullptr);
        case AuthMethod::Login:
            return std::make_unique<LoginSteps>(user, secret);
        case AuthMethod::XOAuth2:
            return std::make_unique<OneMessage>("XOAUTH2", XOAuth2Message(user, secret),
                                                &kXOAuth2Answer);
        case AuthMethod::OAuthBearer:
            return std::make_unique<OneMessage>("OAUTHBEARER", OAuthBearerMessage(user, secret),
                                                &kOAuthBearerAnswer);
        case AuthMethod::ScramSha256:
            return std::make_unique<LibraryMechanism>("SCRAM-SHA-256", user, secret);
        case AuthMethod::ScramSha1:
            return std::make_unique<LibraryMechanism>("SCRAM-SHA-1", user, secret);
        case AuthMethod::CramMd5:
            return std::make_unique<LibraryMechanism>("CRAM-MD5", user, secret);
        case AuthMethod::User:
        case AuthMethod::Apop:
        case AuthMethod::Auto:
            break;
    }
    return nullptr;
}

const char* MethodName(ovrilo::AuthMethod method)
{
    using ovrilo::AuthMethod;
    switch (method) {
        case AuthMethod::User:
            return "USER/PASS";
        case AuthMethod::Apop:
            return "APOP";
        case AuthMethod::Plain:
            return "PLAIN";
        case AuthMethod::Login:
            return "LOGIN";
        case AuthMethod::ScramSha256:
            return "SCRAM-SHA-256";
        case AuthMethod::ScramSha1:
            return "SCRAM-SHA-1";
        case AuthMethod::CramMd5:
            return "CRAM-MD5";
        case AuthMethod::XOAuth2:
            return "XOAUTH2";
        case AuthMethod::OAuthBearer:
            return "OAUTHBEARER";
        case AuthMethod::Auto:
            break;
    }
    return "";
}

}  // namespace ovrilo::net
