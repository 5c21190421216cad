// SPDX-License-Identifier: GPL-3.0-or-later
// The mechanisms: the short fixed formats written here (PLAIN, LOGIN, XOAUTH2,
// OAUTHBEARER), the ones with real cryptography (SCRAM, CRAM-MD5) through GNU SASL.

#include "net/SaslClient.h"

#include <gsasl.h>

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

class LibraryMechanism final : public SaslClient {
public:
    LibraryMechanism(const char* name, const std::string& user, const std::string& password)
        : name_(name)
    {
        Gsasl* library = Library();
        if (library == nullptr) {
            setupError_ = "the SASL library cannot start";
            return;
        }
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
    }
    LibraryMechanism(const LibraryMechanism&) = delete;
    LibraryMechanism& operator=(const LibraryMechanism&) = delete;

    const char* Name() const override { return name_; }
    bool Step(const std::string& challenge, std::string& response, std::string& why) override
    {
        if (session_ == nullptr) {
            why = setupError_;
            return false;
        }
        if (done_) {
            why = "the server asked for more after the exchange was complete";
            return false;
        }
        char* output = nullptr;
        size_t length = 0;
        const int rc = gsasl_step(session_, challenge.data(), challenge.size(), &output, &length);
        if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
            gsasl_free(output);
            why = gsasl_strerror(rc);
            return false;
        }
        response.assign(output != nullptr ? output : "", output != nullptr ? length : 0);
        gsasl_free(output);
        // GSASL_OK: the server's last message checked out (for SCRAM: it knows the
        // password too); the empty answer then lets it say "+OK".
        done_ = rc == GSASL_OK;
        return true;
    }

private:
    const char* name_;
    Gsasl_session* session_ = nullptr;
    std::string setupError_;
    bool done_ = false;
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
