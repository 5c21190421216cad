// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccountLine.h"

#include "core/AccountFile.h"
#include "core/Errors.h"
#include "core/FallbackCharset.h"
#include "core/HostField.h"
#include "core/MessageCopy.h"
#include "core/OAuthProvider.h"
#include "core/TlsFingerprint.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace ovrilo {

namespace {

// Items 0 to 3: name, host, user account, password; options follow.
constexpr size_t kFirstOptionItem = 4;

struct AuthName {
    const char* name;
    AuthMethod method;
};
constexpr AuthName kAuthNames[] = {
    {"user", AuthMethod::User},
    {"plain", AuthMethod::Plain},
    {"login", AuthMethod::Login},
    {"scram-sha-256", AuthMethod::ScramSha256},
    {"scram-sha-1", AuthMethod::ScramSha1},
    {"cram-md5", AuthMethod::CramMd5},
    {"apop", AuthMethod::Apop},
    {"xoauth2", AuthMethod::XOAuth2},
    {"oauthbearer", AuthMethod::OAuthBearer},
    {"auto", AuthMethod::Auto},
};

// Option names and keyword values are compared without regard to ASCII case; a command
// is taken as written.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string AuthChoices()
{
    std::string list;
    for (size_t i = 0; i < std::size(kAuthNames); ++i) {
        if (i > 0) list += i + 1 == std::size(kAuthNames) ? " or " : ", ";
        list += kAuthNames[i].name;
    }
    return list;
}

// What the items said, beyond what AccountOptions keeps, for the checks after the last item.
struct ReadState {
    std::vector<std::string> seen;  // option names given, in lower case
    OAuthEndpointOptions endpoints;
    std::string oauthItem;  // the oauth= item as written
};

bool Seen(const ReadState& state, std::string_view name)
{
    for (const std::string& before : state.seen)
        if (before == name) return true;
    return false;
}

const char* const kOptionNames =
    "the options are tls, auth, passcmd, keyring, oauth, oauth-client, oauth-secret, "
    "oauth-tenant, oauth-authorize, oauth-token, oauth-scope, charset, authserv, "
    "tls-fingerprint and keep-copies";

// Reads one "name=value" item into `options`; the problem with it, or empty. The values of
// passcmd and oauth-secret are never repeated in a problem: they may well hold a secret.
std::string ReadOption(std::string_view item, AccountOptions& options, ReadState& state)
{
    const size_t eq = item.find('=');
    const std::string name = Lower(item.substr(0, eq));
    const std::string_view value = item.substr(eq + 1);
    // Built by appending: GCC 12 at -O2 warns about "'" + std::string(...) with a
    // bogus overlap in the inlined copy.
    std::string shown = "'";
    shown.append(item).push_back('\'');
    const bool blank = value.find_first_not_of(" \t") == std::string_view::npos;

    if (Seen(state, name)) return "Account option '" + name + "' is given twice";
    state.seen.push_back(name);

    if (name == "tls") {
        if (Lower(value) != "stls")
            return "Account option " + shown + ": the only TLS option is tls=stls";
        options.tls = TlsMode::Stls;
        return {};
    }
    if (name == "auth") {
        const std::string wanted = Lower(value);
        for (const AuthName& a : kAuthNames) {
            if (wanted == a.name) {
                options.auth = a.method;
                return {};
            }
        }
        return "Account option " + shown + ": auth is one of " + AuthChoices();
    }
    if (name == "passcmd") {
        if (blank) return "Account option 'passcmd' needs a command";
        options.passCommand = std::string(value);
        return {};
    }
    if (name == "keyring") {
        const std::string answer = Lower(value);
        if (answer != "yes" && answer != "no")
            return "Account option " + shown + ": keyring takes yes or no";
        options.keyring = answer == "yes";
        return {};
    }
    if (name == "charset") {
        if (blank)
            return "Account option 'charset' needs a charset, such as big5, gb18030, shift_jis, "
                   "euc-kr or windows-1252";
        if (!IsFallbackCharsetLabel(value))
            return "Account option " + shown +
                   ": no charset of that name; use a label such as big5, gb18030, shift_jis, "
                   "euc-kr or windows-1252";
        const size_t first = value.find_first_not_of(" \t");
        options.charset =
            std::string(value.substr(first, value.find_last_not_of(" \t") - first + 1));
        return {};
    }
    if (name == "authserv") {
        // An authserv-id is a domain name or similar token (RFC 8601, 2.5): no blanks, no
        // ';', which would end it inside the field it is compared with.
        const size_t first = value.find_first_not_of(" \t");
        const std::string_view id =
            blank ? std::string_view()
                  : value.substr(first, value.find_last_not_of(" \t") - first + 1);
        if (id.empty() || id.find_first_of(" \t;()\"") != std::string_view::npos)
            return "Account option 'authserv' needs the name your mail server gives itself in "
                   "Authentication-Results, such as mx.example.net";
        options.authserv = std::string(id);
        return {};
    }
    if (name == kTlsFingerprintOption) {
        std::string why;
        if (!ParseTlsFingerprint(value, options.tlsFingerprint, why))
            return "Account option " + shown + ": " + why;
        return {};
    }
    if (name == "keep-copies") {
        const std::optional<uint64_t> size = ParseByteSize(value);
        if (!size)
            return "Account option " + shown +
                   ": keep-copies takes a size such as 2M, 500K or 100000 (bytes), at most 256M";
        options.keepCopies = *size;
        return {};
    }
    if (name == "oauth") {
        options.oauth = ParseOAuthProvider(value);
        if (!options.oauth)
            return "Account option " + shown + ": oauth is google, microsoft or custom";
        state.oauthItem = shown;
        return {};
    }
    // The companions of oauth=: a value each, checked against the provider once all items
    // are read.
    struct Companion {
        const char* name;
        std::string* target;
    };
    const Companion companions[] = {
        {"oauth-client", &options.oauthClient},
        {"oauth-secret", &options.oauthSecret},
        {"oauth-tenant", &state.endpoints.tenant},
        {"oauth-authorize", &state.endpoints.authorizeUrl},
        {"oauth-token", &state.endpoints.tokenUrl},
        {"oauth-scope", &state.endpoints.scope},
    };
    for (const Companion& c : companions) {
        if (name != c.name) continue;
        // The scope may be empty: the server then grants its default (RFC 6749, 3.3).
        if (blank && name != "oauth-scope") return "Account option '" + name + "' needs a value";
        *c.target = std::string(value);
        return {};
    }
    return "Unknown account option '" + name + "': " + kOptionNames;
}

// Options that cannot all hold at once; the first such pair, or empty.
std::string Contradiction(const AccountLine& account)
{
    const AccountOptions& o = account.options;
    if (o.tls == TlsMode::Stls) {
        const std::optional<HostField> host = ParseHostField(account.host);
        if (host && host->tls)
            return "Account option 'tls=stls' contradicts the host '" + account.host +
                   "': pop3s:// is TLS from the first byte; use one of them";
    }
    if (!o.tlsFingerprint.empty() && o.tls != TlsMode::Stls) {
        const std::optional<HostField> host = ParseHostField(account.host);
        if (host && !host->tls)
            return "Account option 'tls-fingerprint' needs TLS: the host '" + account.host +
                   "' is plain; use pop3s:// or tls=stls";
    }
    if (!o.passCommand.empty() && o.keyring)
        return "Account options 'passcmd' and 'keyring=yes' contradict each other: the "
               "secret comes from one of them";
    if (!account.password.empty() && !o.passCommand.empty())
        return "Account option 'passcmd' contradicts the password stored in the line: "
               "remove one of them";
    if (!account.password.empty() && o.keyring)
        return "Account option 'keyring=yes' contradicts the password stored in the line: "
               "the keyring keeps it instead of the file";
    return {};
}

// Why the oauth options do not fit together or with the rest of the line; empty when they
// do. Fills the endpoints when they do.
std::string OAuthProblem(AccountLine& account, const ReadState& state)
{
    AccountOptions& o = account.options;
    if (!o.oauth) {
        for (const std::string& name : state.seen)
            if (name.rfind("oauth-", 0) == 0)
                return "Account option '" + name +
                       "' belongs to a browser sign-in: add oauth=google, oauth=microsoft or "
                       "oauth=custom";
        return {};
    }
    const std::string& oauth = state.oauthItem;
    if (o.oauthClient.empty())
        return "Account option " + oauth +
               " needs oauth-client=ID, the id of the application you registered with the "
               "provider";
    if (o.auth != AuthMethod::XOAuth2 && o.auth != AuthMethod::OAuthBearer)
        return std::string("Account option 'auth=") + AuthOptionName(o.auth) + "' contradicts " +
               oauth + ": a browser sign-in logs in with auth=xoauth2 or auth=oauthbearer";
    if (!o.passCommand.empty())
        return "Account options " + oauth +
               " and 'passcmd' contradict each other: the token comes from one of them";
    if (o.keyring)
        return "Account options " + oauth +
               " and 'keyring=yes' contradict each other: the sign-in keeps its token in the "
               "keyring by itself";
    if (!account.password.empty())
        return "Account option " + oauth +
               " contradicts the password stored in the line: a browser sign-in needs none";
    // A preset's addresses are the provider's own: nothing in the line sends its tokens
    // elsewhere.
    const bool custom = *o.oauth == OAuthProvider::Custom;
    for (const char* name : {"oauth-authorize", "oauth-token", "oauth-scope"})
        if (!custom && Seen(state, name))
            return std::string("Account option '") + name + "' is for oauth=custom only";
    if (*o.oauth != OAuthProvider::Microsoft && Seen(state, "oauth-tenant"))
        return "Account option 'oauth-tenant' is for oauth=microsoft only";
    const OAuthEndpointResult resolved = ResolveOAuthEndpoints(*o.oauth, state.endpoints);
    const std::string authorize = "'oauth-authorize=" + state.endpoints.authorizeUrl + "'";
    const std::string token = "'oauth-token=" + state.endpoints.tokenUrl + "'";
    // Which of the two URLs failed: the authorization URL is checked first.
    const std::string& url =
        CheckOAuthUrl(state.endpoints.authorizeUrl) != OAuthEndpointError::None ? authorize : token;
    switch (resolved.error) {
        case OAuthEndpointError::None:
            o.oauthEndpoints = resolved.endpoints;
            return {};
        case OAuthEndpointError::BadTenant:
            return "Account option 'oauth-tenant=" + state.endpoints.tenant +
                   "': a tenant is a domain name, an id, common, organizations or consumers";
        case OAuthEndpointError::MissingUrl:
            return "Account option " + oauth +
                   " needs oauth-authorize=URL and oauth-token=URL, the provider's "
                   "authorization and token endpoints";
        case OAuthEndpointError::NotAUrl:
            return "Account option " + url + ": not a URL of the form https://host/path";
        case OAuthEndpointError::UnsupportedScheme:
            return "Account option " + url + ": the address must begin with https://";
        case OAuthEndpointError::PlainHttpNotLoopback:
            return "Account option " + url +
                   ": plain http:// is refused except to a loopback address (127.0.0.1, "
                   "[::1]); use https://";
    }
    return {};
}

}  // namespace

AccountLine ParseAccountLine(std::string_view line)
{
    const std::vector<std::string> items = AccountItems(line);
    AccountLine account;
    std::string* fields[] = {&account.name, &account.host, &account.user, &account.password};
    for (size_t i = 0; i < std::size(fields) && i < items.size(); ++i) *fields[i] = items[i];

    ReadState state;
    for (size_t i = kFirstOptionItem; i < items.size(); ++i) {
        if (items[i].find('=') == std::string::npos) continue;  // a stray item, as always
        std::string problem = ReadOption(items[i], account.options, state);
        if (!problem.empty() && account.problem.empty()) account.problem = std::move(problem);
    }
    // A browser sign-in yields an OAuth 2.0 access token; XOAUTH2 is what the providers'
    // POP3 servers take.
    if (account.options.oauth && !Seen(state, "auth")) account.options.auth = AuthMethod::XOAuth2;
    if (account.problem.empty()) account.problem = OAuthProblem(account, state);
    if (account.problem.empty()) account.problem = Contradiction(account);
    return account;
}

std::string WithOptionAdded(std::string_view fileBytes, size_t lineIndex, std::string_view line,
                            std::string_view item)
{
    // The text's lines as SplitLines cuts them: up to the first NUL, each ending at CR,
    // LF or CR LF.
    const std::string_view text = fileBytes.substr(0, fileBytes.find('\0'));
    size_t start = 0;
    for (size_t n = 0; n < lineIndex && start < text.size(); ++n) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            start = text.size();
            break;
        }
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    if (start >= text.size() || text.substr(start, end - start) != line)
        throw Exception(
            "The account file changed meanwhile: its line was not found as it was; "
            "nothing was written");
    const std::vector<std::string> before = AccountItems(line);
    std::string added(line);
    // Options come after the password field: a line without one gets it, empty.
    const size_t missing = before.size() < kFirstOptionItem ? kFirstOptionItem - before.size() : 0;
    const size_t last = added.find_last_not_of(" \t");
    const bool endsInSeparator =
        last != std::string::npos && (added[last] == ';' || added[last] == ',');
    added += std::string(missing + (endsInSeparator ? 0 : 1), ';');
    added += item;
    std::vector<std::string> expected = before;
    while (expected.size() < kFirstOptionItem) expected.emplace_back();
    expected.emplace_back(item);
    if (AccountItems(added) != expected)
        throw Exception(
            "The account's line cannot take one more option as it is written (a "
            "double quote left open?); nothing was written");
    std::string out(fileBytes.substr(0, start));
    out += added;
    out += fileBytes.substr(end);
    return out;
}

const char* AuthOptionName(AuthMethod method)
{
    for (const AuthName& a : kAuthNames)
        if (a.method == method) return a.name;
    return "user";
}

}  // namespace ovrilo
