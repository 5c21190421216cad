// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccountLine.h"

#include "core/AccountFile.h"
#include "core/HostField.h"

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

// Reads one "name=value" item into `options`; the problem with it, or empty. The value of
// passcmd is never repeated in a problem: a command line may well hold a secret.
std::string ReadOption(std::string_view item, AccountOptions& options,
                       std::vector<std::string>& seen)
{
    const size_t eq = item.find('=');
    const std::string name = Lower(item.substr(0, eq));
    const std::string_view value = item.substr(eq + 1);
    const std::string shown = "'" + std::string(item) + "'";

    for (const std::string& before : seen)
        if (before == name) return "Account option '" + name + "' is given twice";
    seen.push_back(name);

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
        if (value.find_first_not_of(" \t") == std::string_view::npos)
            return "Account option 'passcmd' needs a command";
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
    return "Unknown account option '" + name + "': the options are tls, auth, passcmd and keyring";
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

}  // namespace

AccountLine ParseAccountLine(std::string_view line)
{
    const std::vector<std::string> items = AccountItems(line);
    AccountLine account;
    std::string* fields[] = {&account.name, &account.host, &account.user, &account.password};
    for (size_t i = 0; i < std::size(fields) && i < items.size(); ++i) *fields[i] = items[i];

    std::vector<std::string> seen;
    for (size_t i = kFirstOptionItem; i < items.size(); ++i) {
        if (items[i].find('=') == std::string::npos) continue;  // a stray item, as always
        std::string problem = ReadOption(items[i], account.options, seen);
        if (!problem.empty() && account.problem.empty()) account.problem = std::move(problem);
    }
    if (account.problem.empty()) account.problem = Contradiction(account);
    return account;
}

const char* AuthOptionName(AuthMethod method)
{
    for (const AuthName& a : kAuthNames)
        if (a.method == method) return a.name;
    return "user";
}

}  // namespace ovrilo
