// SPDX-License-Identifier: GPL-3.0-or-later
// An account line read once into its parts: the four fields as GetAccountField gives
// them, and the options after the password, refused with a message that names the item.

#include "core/AccountFile.h"
#include "core/AccountLine.h"
#include "core/Errors.h"
#include "core/TlsFingerprint.h"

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
     "Unknown account option 'tsl': the options are tls, auth, passcmd, keyring, oauth, "
     "oauth-client, oauth-secret, oauth-tenant, oauth-authorize, oauth-token, oauth-scope, "
     "charset, authserv, tls-fingerprint and keep-copies"},
    {"UnknownNameDoesNotShowItsValue", "H;h;u;;\"pascmd=echo s3cret\"",
     "Unknown account option 'pascmd': the options are tls, auth, passcmd, keyring, oauth, "
     "oauth-client, oauth-secret, oauth-tenant, oauth-authorize, oauth-token, oauth-scope, "
     "charset, authserv, tls-fingerprint and keep-copies"},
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
    {"OAuthUnknownProvider", "H;h;u;;oauth=yahoo;oauth-client=c",
     "Account option 'oauth=yahoo': oauth is google, microsoft or custom"},
    {"OAuthWithoutClient", "H;h;u;;oauth=google",
     "Account option 'oauth=google' needs oauth-client=ID, the id of the application you "
     "registered with the provider"},
    {"OAuthEmptyClient",
     "H;h;u;;oauth=google;oauth-client=", "Account option 'oauth-client' needs a value"},
    {"OAuthCompanionWithoutOAuth", "H;h;u;;oauth-client=c",
     "Account option 'oauth-client' belongs to a browser sign-in: add oauth=google, "
     "oauth=microsoft or oauth=custom"},
    {"OAuthSecretNotShownWithoutOAuth", "H;h;u;;oauth-secret=s3cret",
     "Account option 'oauth-secret' belongs to a browser sign-in: add oauth=google, "
     "oauth=microsoft or oauth=custom"},
    {"OAuthSecretGivenTwiceNotShown",
     "H;h;u;;oauth=google;oauth-client=c;oauth-secret=s3cret;"
     "oauth-secret=s3cret",
     "Account option 'oauth-secret' is given twice"},
    {"OAuthWithPasswordMechanism", "H;h;u;;oauth=google;oauth-client=c;auth=plain",
     "Account option 'auth=plain' contradicts 'oauth=google': a browser sign-in logs in with "
     "auth=xoauth2 or auth=oauthbearer"},
    {"OAuthWithAuto", "H;h;u;;auth=auto;oauth=microsoft;oauth-client=c",
     "Account option 'auth=auto' contradicts 'oauth=microsoft': a browser sign-in logs in with "
     "auth=xoauth2 or auth=oauthbearer"},
    {"OAuthWithPassCommand", "H;h;u;;oauth=google;oauth-client=c;passcmd=get-it",
     "Account options 'oauth=google' and 'passcmd' contradict each other: the token comes from "
     "one of them"},
    {"OAuthWithKeyring", "H;h;u;;oauth=google;oauth-client=c;keyring=yes",
     "Account options 'oauth=google' and 'keyring=yes' contradict each other: the sign-in keeps "
     "its token in the keyring by itself"},
    {"OAuthWithStoredPassword", "H;h;u;s3cret;oauth=google;oauth-client=c",
     "Account option 'oauth=google' contradicts the password stored in the line: a browser "
     "sign-in needs none"},
    {"PresetUrlsCannotBeChanged",
     "H;h;u;;oauth=google;oauth-client=c;oauth-token=https://elsewhere.example/token",
     "Account option 'oauth-token' is for oauth=custom only"},
    {"PresetScopeCannotBeChanged", "H;h;u;;oauth=microsoft;oauth-client=c;oauth-scope=x",
     "Account option 'oauth-scope' is for oauth=custom only"},
    {"TenantOnlyForMicrosoft", "H;h;u;;oauth=google;oauth-client=c;oauth-tenant=contoso.com",
     "Account option 'oauth-tenant' is for oauth=microsoft only"},
    {"TenantThatWouldChangeThePath",
     "H;h;u;;oauth=microsoft;oauth-client=c;oauth-tenant=common/../evil",
     "Account option 'oauth-tenant=common/../evil': a tenant is a domain name, an id, common, "
     "organizations or consumers"},
    {"CustomWithoutTokenUrl",
     "H;h;u;;oauth=custom;oauth-client=c;oauth-authorize=https://idp.example/auth",
     "Account option 'oauth=custom' needs oauth-authorize=URL and oauth-token=URL, the "
     "provider's authorization and token endpoints"},
    {"CustomPlainHttpOffLoopback",
     "H;h;u;;oauth=custom;oauth-client=c;oauth-authorize=https://idp.example/auth;"
     "oauth-token=http://idp.example/token",
     "Account option 'oauth-token=http://idp.example/token': plain http:// is refused except "
     "to a loopback address (127.0.0.1, [::1]); use https://"},
    {"CustomPlainHttpLocalhostName",
     "H;h;u;;oauth=custom;oauth-client=c;oauth-authorize=http://localhost:8080/auth;"
     "oauth-token=https://idp.example/token",
     "Account option 'oauth-authorize=http://localhost:8080/auth': plain http:// is refused "
     "except to a loopback address (127.0.0.1, [::1]); use https://"},
    {"CustomUserInfoInHost",
     "H;h;u;;oauth=custom;oauth-client=c;oauth-authorize=https://idp.example@evil.example/a;"
     "oauth-token=https://idp.example/token",
     "Account option 'oauth-authorize=https://idp.example@evil.example/a': not a URL of the "
     "form https://host/path"},
    {"CustomOtherScheme",
     "H;h;u;;oauth=custom;oauth-client=c;oauth-authorize=https://idp.example/a;"
     "oauth-token=ftp://idp.example/token",
     "Account option 'oauth-token=ftp://idp.example/token': the address must begin with "
     "https://"},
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

// charset=LABEL: what raw header text and undeclared text of the mailbox are read in.
struct CharsetCase {
    const char* name;
    std::string line;
    std::string charset;  // as kept; "" when the line has none or is refused
    std::string problem;
};

void PrintTo(const CharsetCase& c, std::ostream* os)
{
    *os << c.name;
}

const CharsetCase kCharsets[] = {
    {"None", "H;h;u;pw", "", ""},
    {"Western", "H;h;u;pw;charset=windows-1252", "windows-1252", ""},
    {"AnyLabelOfTheTable", "H;h;u;pw;charset=latin1", "latin1", ""},
    {"NameInAnyCaseLabelAsWritten", "H;h;u;pw;Charset=Shift_JIS", "Shift_JIS", ""},
    {"QuotedWithBlanks", "H;h;u;pw;\"charset= cp1251 \"", "cp1251", ""},
    {"HongKong", "H;h;u;pw;charset=big5-hkscs", "big5-hkscs", ""},
    {"WithOtherOptions", "H;h;u;;tls=stls;charset=gb18030;keyring=yes", "gb18030", ""},
    {"UnknownLabel", "H;h;u;pw;charset=klingon", "",
     "Account option 'charset=klingon': no charset of that name; use a label such as big5, "
     "gb18030, shift_jis, euc-kr or windows-1252"},
    {"LabelThatReadsNothing", "H;h;u;pw;charset=replacement", "",
     "Account option 'charset=replacement': no charset of that name; use a label such as "
     "big5, gb18030, shift_jis, euc-kr or windows-1252"},
    {"Empty", "H;h;u;pw;charset=", "",
     "Account option 'charset' needs a charset, such as big5, gb18030, shift_jis, euc-kr or "
     "windows-1252"},
    {"GivenTwice", "H;h;u;pw;charset=big5;charset=gbk", "big5",
     "Account option 'charset' is given twice"},
};

class CharsetOption : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetOption, IsReadOrRefused)
{
    const CharsetCase& c = GetParam();
    const AccountLine a = ParseAccountLine(c.line);
    EXPECT_EQ(a.problem, c.problem);
    EXPECT_EQ(a.options.charset, c.charset);
}

INSTANTIATE_TEST_SUITE_P(, CharsetOption, ::testing::ValuesIn(kCharsets),
                         [](const auto& info) { return std::string(info.param.name); });

// authserv=ID: whose Authentication-Results count.
TEST(AuthservOption, KeepsTheIdAndRefusesWhatCannotBeOne)
{
    EXPECT_EQ(ParseAccountLine("H;h;u;pw;authserv=mx.example.net").options.authserv,
              "mx.example.net");
    EXPECT_EQ(ParseAccountLine("H;h;u;pw;\"authserv= mx.example.net \"").options.authserv,
              "mx.example.net");
    for (const char* line : {"H;h;u;pw;authserv=", "H;h;u;pw;\"authserv=mx example\""}) {
        const AccountLine a = ParseAccountLine(line);
        EXPECT_EQ(a.problem,
                  "Account option 'authserv' needs the name your mail server gives itself in "
                  "Authentication-Results, such as mx.example.net")
            << line;
        EXPECT_EQ(a.options.authserv, "");
    }
}

struct OAuthCase {
    const char* name;
    std::string line;
    ovrilo::OAuthProvider provider;
    AuthMethod auth;
    std::string client;
    std::string secret;
    ovrilo::OAuthEndpoints endpoints;
};

void PrintTo(const OAuthCase& c, std::ostream* os)
{
    *os << c.name;
}

const ovrilo::OAuthEndpoints kGoogle = {"https://accounts.google.com/o/oauth2/v2/auth",
                                        "https://oauth2.googleapis.com/token",
                                        "https://mail.google.com/"};
const std::string kMicrosoftScope =
    "https://outlook.office.com/POP.AccessAsUser.All offline_access";

const OAuthCase kOAuth[] = {
    {"GoogleDefaultsToXOAuth2",
     "Gmail;pop3s://pop.gmail.com;joe@gmail.com;;oauth=google;oauth-client=123.apps;"
     "oauth-secret=GOCSPX-x",
     ovrilo::OAuthProvider::Google, AuthMethod::XOAuth2, "123.apps", "GOCSPX-x", kGoogle},
    {"GoogleWithOAuthBearer",
     "G;pop3s://pop.gmail.com;joe;;OAuth=Google;oauth-client=c;auth=oauthbearer",
     ovrilo::OAuthProvider::Google, AuthMethod::OAuthBearer, "c", "", kGoogle},
    {"MicrosoftCommonTenantByDefault",
     "O;pop3s://outlook.office365.com;joe@outlook.com;;oauth=microsoft;oauth-client=abc",
     ovrilo::OAuthProvider::Microsoft,
     AuthMethod::XOAuth2,
     "abc",
     "",
     {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
      "https://login.microsoftonline.com/common/oauth2/v2.0/token", kMicrosoftScope}},
    {"MicrosoftTenant",
     "W;pop3s://outlook.office365.com;joe@contoso.com;;oauth=microsoft;oauth-client=abc;"
     "oauth-tenant=contoso.onmicrosoft.com",
     ovrilo::OAuthProvider::Microsoft,
     AuthMethod::XOAuth2,
     "abc",
     "",
     {"https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/authorize",
      "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token",
      kMicrosoftScope}},
    {"CustomOverHttps",
     "C;pop3s://mail.example.net;joe;;oauth=custom;oauth-client=c;"
     "oauth-authorize=https://idp.example/auth;oauth-token=https://idp.example/token;"
     "\"oauth-scope=mail offline_access\"",
     ovrilo::OAuthProvider::Custom,
     AuthMethod::XOAuth2,
     "c",
     "",
     {"https://idp.example/auth", "https://idp.example/token", "mail offline_access"}},
    {"CustomPlainHttpToLoopback",
     "C;127.0.0.1:1110;joe;;oauth=custom;oauth-client=c;"
     "oauth-authorize=http://127.0.0.1:8080/auth;oauth-token=http://[::1]:8080/token",
     ovrilo::OAuthProvider::Custom,
     AuthMethod::XOAuth2,
     "c",
     "",
     {"http://127.0.0.1:8080/auth", "http://[::1]:8080/token", ""}},
};

class OAuthOptions : public ::testing::TestWithParam<OAuthCase> {};

TEST_P(OAuthOptions, AreRead)
{
    const OAuthCase& c = GetParam();
    const AccountLine a = ParseAccountLine(c.line);
    ASSERT_EQ(a.problem, "");
    ASSERT_TRUE(a.options.oauth.has_value());
    EXPECT_EQ(*a.options.oauth, c.provider);
    EXPECT_EQ(a.options.auth, c.auth);
    EXPECT_EQ(a.options.oauthClient, c.client);
    EXPECT_EQ(a.options.oauthSecret, c.secret);
    EXPECT_EQ(a.options.oauthEndpoints.authorizeUrl, c.endpoints.authorizeUrl);
    EXPECT_EQ(a.options.oauthEndpoints.tokenUrl, c.endpoints.tokenUrl);
    EXPECT_EQ(a.options.oauthEndpoints.scope, c.endpoints.scope);
    EXPECT_TRUE(a.options.passCommand.empty());
    EXPECT_FALSE(a.options.keyring);
}

INSTANTIATE_TEST_SUITE_P(, OAuthOptions, ::testing::ValuesIn(kOAuth),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OAuthOptionsAbsent, LineWithoutOAuthSignsInAsBefore)
{
    const AccountLine a = ParseAccountLine("H;h;u;;auth=xoauth2;passcmd=tok");
    EXPECT_EQ(a.problem, "");
    EXPECT_FALSE(a.options.oauth.has_value());
    EXPECT_EQ(a.options.auth, AuthMethod::XOAuth2);
    EXPECT_EQ(ParseAccountLine("H;h;u;pw").options.auth, AuthMethod::User);
}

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

// tls-fingerprint=sha256:...: the one certificate an account trusts without a CA.
struct FingerprintCase {
    const char* name;
    std::string line;
    std::string digestHex;  // the digest kept, as FingerprintText writes it; "" when refused
    std::string problem;
};

void PrintTo(const FingerprintCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kHex =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:23:45:67:89:AB:CD:EF:FE:DC:BA:98:76:54:"
    "32:10";
const std::string kForm =
    "; write it as sha256: and the certificate's 32 bytes in hex, AB:CD:... (64 digits)";

const FingerprintCase kFingerprints[] = {
    {"Colons", "H;pop3s://h;u;pw;tls-fingerprint=sha256:" + kHex, kHex, ""},
    {"LowerCaseAndAnyCaseName",
     "H;pop3s://h;u;pw;TLS-Fingerprint=SHA256:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:"
     "01:23:45:67:89:ab:cd:ef:fe:dc:ba:98:76:54:32:10",
     kHex, ""},
    {"WithoutColons",
     "H;pop3s://h;u;pw;tls-fingerprint=sha256:00112233445566778899AABBCCDDEEFF0123456789ABCDEF"
     "FEDCBA9876543210",
     kHex, ""},
    {"WithStls", "H;h;u;;tls=stls;tls-fingerprint=sha256:" + kHex, kHex, ""},
    {"Sha1Refused",
     "H;pop3s://h;u;pw;tls-fingerprint=sha1:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
     "00:11:22:33",
     "",
     "Account option 'tls-fingerprint=sha1:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:"
     "11:22:33': only SHA-256 fingerprints are taken, not sha1" +
         kForm},
    {"Md5Refused", "H;pop3s://h;u;pw;tls-fingerprint=md5:00", "",
     "Account option 'tls-fingerprint=md5:00': only SHA-256 fingerprints are taken, not md5" +
         kForm},
    {"NoAlgorithm", "H;pop3s://h;u;pw;tls-fingerprint=" + kHex.substr(0, 2), "",
     "Account option 'tls-fingerprint=00': names no algorithm" + kForm},
    {"Empty", "H;pop3s://h;u;pw;tls-fingerprint=", "",
     "Account option 'tls-fingerprint=': names no algorithm" + kForm},
    {"BadHex", "H;pop3s://h;u;pw;tls-fingerprint=sha256:" + kHex.substr(0, 93) + "G0", "",
     "Account option 'tls-fingerprint=sha256:" + kHex.substr(0, 93) +
         "G0': 'G0' is not a byte in hex" + kForm},
    {"TooShort", "H;pop3s://h;u;pw;tls-fingerprint=sha256:" + kHex.substr(0, 92), "",
     "Account option 'tls-fingerprint=sha256:" + kHex.substr(0, 92) +
         "': it has 31 bytes where a SHA-256 fingerprint has 32" + kForm},
    {"TooLong", "H;pop3s://h;u;pw;tls-fingerprint=sha256:" + kHex + ":00", "",
     "Account option 'tls-fingerprint=sha256:" + kHex +
         ":00': it has 33 bytes where a SHA-256 fingerprint has 32" + kForm},
    {"OddDigit", "H;pop3s://h;u;pw;tls-fingerprint=sha256:" + kHex + "0", "",
     "Account option 'tls-fingerprint=sha256:" + kHex +
         "0': a ':' belongs between every two "
         "digits" +
         kForm},
    {"TrailingColon", "H;pop3s://h;u;pw;tls-fingerprint=sha256:" + kHex + ":", "",
     "Account option 'tls-fingerprint=sha256:" + kHex + ":': it ends in ':'" + kForm},
    {"OnlyDigits", "H;pop3s://h;u;pw;tls-fingerprint=sha256:", "",
     "Account option 'tls-fingerprint=sha256:': it has 0 bytes where a SHA-256 fingerprint "
     "has 32" +
         kForm},
    {"PlainHostHasNoCertificate", "H;h;u;pw;tls-fingerprint=sha256:" + kHex, kHex,
     "Account option 'tls-fingerprint' needs TLS: the host 'h' is plain; use pop3s:// or "
     "tls=stls"},
    {"GivenTwice",
     "H;pop3s://h;u;pw;tls-fingerprint=sha256:" + kHex + ";tls-fingerprint=sha256:" + kHex, kHex,
     "Account option 'tls-fingerprint' is given twice"},
};

class FingerprintOption : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P(FingerprintOption, IsReadOrRefused)
{
    const FingerprintCase& c = GetParam();
    const AccountLine a = ParseAccountLine(c.line);
    EXPECT_EQ(a.problem, c.problem);
    EXPECT_EQ(ovrilo::FingerprintText(a.options.tlsFingerprint), c.digestHex);
    if (!c.digestHex.empty()) {
        EXPECT_EQ(a.options.tlsFingerprint.size(), ovrilo::kSha256Bytes);
        // What the dialog writes reads back as the same digest.
        EXPECT_EQ(ovrilo::TlsFingerprintItem(a.options.tlsFingerprint),
                  "tls-fingerprint=sha256:" + kHex);
    }
}

INSTANTIATE_TEST_SUITE_P(, FingerprintOption, ::testing::ValuesIn(kFingerprints),
                         [](const auto& info) { return std::string(info.param.name); });

// The trusted fingerprint goes into the account's own line and nowhere else: every other
// byte of the file (a byte-order mark, Big5 text, the line ends of each line, what
// follows a NUL) stays.
struct AddedOptionCase {
    const char* name;
    std::string file;
    size_t line;
    std::string expected;  // the whole file afterwards; "" when refused
};

void PrintTo(const AddedOptionCase& c, std::ostream* os)
{
    *os << c.name;
}

const AddedOptionCase kAdded[] = {
    {"AfterThePassword", "A;h;u;pw\r\nB;pop3s://h;u;pw\r\n", 1,
     "A;h;u;pw\r\nB;pop3s://h;u;pw;X=1\r\n"},
    {"AfterOtherOptions", "B;h;u;;tls=stls;auth=plain\n", 0, "B;h;u;;tls=stls;auth=plain;X=1\n"},
    {"EmptyPasswordFieldAddedFirst", "B;pop3s://h;u", 0, "B;pop3s://h;u;;X=1"},
    {"TrailingSeparatorReused", "B;pop3s://h;u;\r", 0, "B;pop3s://h;u;;X=1\r"},
    {"TrailingSeparatorAfterPassword", "B;pop3s://h;u;pw,  \n", 0, "B;pop3s://h;u;pw,  X=1\n"},
    {"ByteOrderMarkAndBig5Kept",
     "\xEF\xBB\xBF\xE5\xAE\xB6;pop3s://h;u;pw\r\n\xA4\xA4\xA4\xE5;h;u;pw", 0,
     "\xEF\xBB\xBF\xE5\xAE\xB6;pop3s://h;u;pw;X=1\r\n\xA4\xA4\xA4\xE5;h;u;pw"},
    {"MixedLineEndsAndWhatFollowsANulKept",
     std::string("A;h;u;pw\rB;h;u;pw\n\nC;h;u;pw\r\n\0D;h;u;pw\n", 38), 3,
     std::string("A;h;u;pw\rB;h;u;pw\n\nC;h;u;pw;X=1\r\n\0D;h;u;pw\n", 42)},
    {"QuotedPassword", "B;h;u;\"p w\"\n", 0, "B;h;u;\"p w\";X=1\n"},
    {"OpenQuoteRefused", "B;h;u;\"pw\n", 0, ""},
    {"LineChangedMeanwhileRefused", "B;h;u;other\n", 0, ""},
    {"LineGoneRefused", "B;h;u;pw\n", 1, ""},
};

class AddedOption : public ::testing::TestWithParam<AddedOptionCase> {};

TEST_P(AddedOption, TouchesNothingElse)
{
    const AddedOptionCase& c = GetParam();
    // The line as the dialog read it: "B;h;u;pw" where the file no longer holds it.
    std::string line = "B;h;u;pw";
    const std::vector<std::string> lines = ovrilo::SplitLines(c.file);
    if (c.line < lines.size() && c.name != std::string("LineChangedMeanwhileRefused"))
        line = lines[c.line];
    if (c.expected.empty()) {
        EXPECT_THROW(ovrilo::WithOptionAdded(c.file, c.line, line, "X=1"), Exception);
        return;
    }
    EXPECT_EQ(ovrilo::WithOptionAdded(c.file, c.line, line, "X=1"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(, AddedOption, ::testing::ValuesIn(kAdded),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
