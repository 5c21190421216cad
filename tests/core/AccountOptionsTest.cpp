// SPDX-License-Identifier: GPL-3.0-or-later
// An account line read once into its parts: the four fields as GetAccountField gives
// them, and the options after the password, refused with a message that names the item.

#include "core/AccountFile.h"
#include "core/AccountLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using ovrilo::AccountFieldOfLine;
using ovrilo::AccountLine;
using ovrilo::AuthMethod;
using ovrilo::ParseAccountLine;
using ovrilo::TlsMode;

namespace {

struct OptionCase {
    const char* name;
    std::string line;
    TlsMode tls;
    AuthMethod auth;
    std::string passCommand;
    bool keyring;
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

const OptionCase kUsable[] = {
    {"NoOptions", "Home;mailhost;joe;pw", TlsMode::AsHostSays, AuthMethod::User, "", false},
    {"StrayItemsWithoutEqualsIgnored", "Home;mailhost;joe;pw;extra;more", TlsMode::AsHostSays,
     AuthMethod::User, "", false},
    {"Stls", "Campus;mail.example.edu;joe;;tls=stls", TlsMode::Stls, AuthMethod::User, "", false},
    {"StlsAndScramAndKeyring",
     "Campus;mail.example.edu;joe;;tls=stls;auth=scram-sha-256;keyring=yes", TlsMode::Stls,
     AuthMethod::ScramSha256, "", true},
    {"CommasSeparateOptionsToo", "Campus,mail.example.edu,joe,,tls=stls,auth=plain", TlsMode::Stls,
     AuthMethod::Plain, "", false},
    {"QuotedPassCommandKeepsItsBlanks",
     "Work;pop3s://outlook.office365.com;joe@example.com;;auth=xoauth2;\"passcmd=/usr/bin/oauth "
     "/home/joe/.work.tokens\"",
     TlsMode::AsHostSays, AuthMethod::XOAuth2, "/usr/bin/oauth /home/joe/.work.tokens", false},
    {"PassCommandKeepsEqualsSigns", "W;h;u;;\"passcmd=pass show a=b\"", TlsMode::AsHostSays,
     AuthMethod::User, "pass show a=b", false},
    {"NamesAndKeywordsIgnoreCase", "H;h;u;;TLS=STLS;Auth=SCRAM-SHA-1;KeyRing=Yes", TlsMode::Stls,
     AuthMethod::ScramSha1, "", true},
    {"KeyringNo", "H;h;u;pw;keyring=no", TlsMode::AsHostSays, AuthMethod::User, "", false},
    {"AuthUser", "H;h;u;pw;auth=user", TlsMode::AsHostSays, AuthMethod::User, "", false},
    {"AuthLogin", "H;h;u;pw;auth=login", TlsMode::AsHostSays, AuthMethod::Login, "", false},
    {"AuthCramMd5", "H;h;u;pw;auth=cram-md5", TlsMode::AsHostSays, AuthMethod::CramMd5, "", false},
    {"AuthApop", "H;h;u;pw;auth=apop", TlsMode::AsHostSays, AuthMethod::Apop, "", false},
    {"AuthOAuthBearer", "H;h;u;;auth=oauthbearer;passcmd=tok", TlsMode::AsHostSays,
     AuthMethod::OAuthBearer, "tok", false},
    {"AuthAuto", "H;h;u;pw;auth=auto", TlsMode::AsHostSays, AuthMethod::Auto, "", false},
    {"OptionsWithoutPasswordItem", "H;h;u", TlsMode::AsHostSays, AuthMethod::User, "", false},
};

class UsableOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(UsableOptions, AreRead)
{
    const OptionCase& c = GetParam();
    const AccountLine a = ParseAccountLine(c.line);
    EXPECT_EQ(a.problem, "");
    EXPECT_EQ(a.options.tls, c.tls);
    EXPECT_EQ(a.options.auth, c.auth);
    EXPECT_EQ(a.options.passCommand, c.passCommand);
    EXPECT_EQ(a.options.keyring, c.keyring);
}

INSTANTIATE_TEST_SUITE_P(, UsableOptions, ::testing::ValuesIn(kUsable),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string line;
    std::string problem;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusedCase kRefused[] = {
    {"UnknownName", "H;h;u;pw;tsl=stls",
     "Unknown account option 'tsl': the options are tls, auth, passcmd and keyring"},
    {"UnknownNameDoesNotShowItsValue", "H;h;u;;\"pascmd=echo s3cret\"",
     "Unknown account option 'pascmd': the options are tls, auth, passcmd and keyring"},
    {"BadTlsValue", "H;h;u;pw;tls=yes",
     "Account option 'tls=yes': the only TLS option is tls=stls"},
    {"BadAuthValue", "H;h;u;pw;auth=md5",
     "Account option 'auth=md5': auth is one of user, plain, login, scram-sha-256, "
     "scram-sha-1, cram-md5, apop, xoauth2, oauthbearer or auto"},
    {"EmptyAuthValue", "H;h;u;pw;auth=",
     "Account option 'auth=': auth is one of user, plain, login, scram-sha-256, "
     "scram-sha-1, cram-md5, apop, xoauth2, oauthbearer or auto"},
    {"BadKeyringValue", "H;h;u;;keyring=maybe",
     "Account option 'keyring=maybe': keyring takes yes or no"},
    {"EmptyPassCommand", "H;h;u;;passcmd=", "Account option 'passcmd' needs a command"},
    {"GivenTwice", "H;h;u;pw;auth=plain;auth=login", "Account option 'auth' is given twice"},
    {"StlsWithPop3sHost", "H;pop3s://mail.example.com;u;pw;tls=stls",
     "Account option 'tls=stls' contradicts the host 'pop3s://mail.example.com': pop3s:// is "
     "TLS from the first byte; use one of them"},
    {"PassCommandAndKeyring", "H;h;u;;passcmd=get-it;keyring=yes",
     "Account options 'passcmd' and 'keyring=yes' contradict each other: the secret comes "
     "from one of them"},
    {"PassCommandAndStoredPassword", "H;h;u;s3cret;passcmd=get-it",
     "Account option 'passcmd' contradicts the password stored in the line: remove one of them"},
    {"KeyringAndStoredPassword", "H;h;u;s3cret;keyring=yes",
     "Account option 'keyring=yes' contradicts the password stored in the line: the keyring "
     "keeps it instead of the file"},
    {"FirstBadItemIsNamed", "H;h;u;pw;auth=x;tls=y",
     "Account option 'auth=x': auth is one of user, plain, login, scram-sha-256, "
     "scram-sha-1, cram-md5, apop, xoauth2, oauthbearer or auto"},
};

class RefusedOptions : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, NameTheItem)
{
    const RefusedCase& c = GetParam();
    const AccountLine a = ParseAccountLine(c.line);
    EXPECT_EQ(a.problem, c.problem);
    // Neither a stored password nor a command ever reaches the message.
    EXPECT_EQ(a.problem.find("s3cret"), std::string::npos);
    EXPECT_EQ(a.problem.find("get-it"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, RefusedOptions, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// The parts of the value are the fields GetAccountField gives, quoting and blanks included,
// so the dialog's spelled-out checks and the options read the same line the same way.
TEST(AccountLineFields, AgreeWithTheFieldLookup)
{
    const std::string lines[] = {
        "Home;mailhost;joe;P",       "\"Home office\";mailhost;joe;P;tls=stls",
        " Home ; mailhost ;joe;P  ", "\"say \"\"hi\"\"\";mailhost;joe;P",
        "Home;mailhost;joe",         "Home;;joe;;keyring=yes",
    };
    for (const std::string& line : lines) {
        const AccountLine a = ParseAccountLine(line);
        EXPECT_EQ(a.name, AccountFieldOfLine(line, 0)) << line;
        EXPECT_EQ(a.host, AccountFieldOfLine(line, 1)) << line;
        EXPECT_EQ(a.user, AccountFieldOfLine(line, 2)) << line;
        EXPECT_EQ(a.password, AccountFieldOfLine(line, 3)) << line;
    }
}

TEST(AccountLineFields, MissingFieldsAreEmpty)
{
    const AccountLine a = ParseAccountLine("Home");
    EXPECT_EQ(a.name, "Home");
    EXPECT_EQ(a.host, "");
    EXPECT_EQ(a.user, "");
    EXPECT_EQ(a.problem, "");
    EXPECT_EQ(ParseAccountLine("").name, "");
}

}  // namespace
