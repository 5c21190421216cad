// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/OAuthProvider.h"

namespace {

using ovrilo::OAuthEndpointError;
using ovrilo::OAuthProvider;

// A row with the error None expects the URL to be accepted.
struct UrlCase {
    const char* name;
    const char* url;
    OAuthEndpointError error;
};
inline void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthUrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OAuthUrlTable, RefusesPlainHttpOffLoopback)
{
    EXPECT_EQ(ovrilo::CheckOAuthUrl(GetParam().url), GetParam().error);
}

const UrlCase kUrlCases[] = {
    {"HttpsAnyHost", "https://accounts.google.com/o/oauth2/v2/auth", OAuthEndpointError::None},
    {"HttpsWithPortAndQuery", "HTTPS://idp.example:8443/token?x=1", OAuthEndpointError::None},
    {"HttpLoopbackV4", "http://127.0.0.1:8080/authorize", OAuthEndpointError::None},
    {"HttpAnyOf127Slash8", "http://127.45.6.7/token", OAuthEndpointError::None},
    {"HttpLoopbackV6", "http://[::1]:9000/token", OAuthEndpointError::None},
    {"HttpHostName", "http://idp.example/token", OAuthEndpointError::PlainHttpNotLoopback},
    {"HttpLocalhostName", "http://localhost:8080/token", OAuthEndpointError::PlainHttpNotLoopback},
    {"HttpOtherAddress", "http://10.0.0.1/token", OAuthEndpointError::PlainHttpNotLoopback},
    {"HttpShortLoopbackForm", "http://127.1/token", OAuthEndpointError::PlainHttpNotLoopback},
    {"HttpLoopbackLookalikeName", "http://127.0.0.1.evil.example/token",
     OAuthEndpointError::PlainHttpNotLoopback},
    {"HttpOtherV6", "http://[2001:db8::1]/token", OAuthEndpointError::PlainHttpNotLoopback},
    {"UserInfoHidesRealHost", "http://127.0.0.1@evil.example/token", OAuthEndpointError::NotAUrl},
    {"UserAndPasswordHideRealHost", "http://127.0.0.1:x@evil.example/",
     OAuthEndpointError::NotAUrl},
    {"PercentInHost", "http://127.0.0.%31/token", OAuthEndpointError::NotAUrl},
    {"BackslashInHost", "http://127.0.0.1\\@evil.example/", OAuthEndpointError::NotAUrl},
    {"SpaceInUrl", "https://idp.example/a b", OAuthEndpointError::NotAUrl},
    {"NoScheme", "idp.example/token", OAuthEndpointError::NotAUrl},
    {"EmptyHost", "https:///token", OAuthEndpointError::NotAUrl},
    {"UnclosedBracket", "http://[::1/token", OAuthEndpointError::NotAUrl},
    {"PortNotANumber", "https://idp.example:https/", OAuthEndpointError::NotAUrl},
    {"OtherScheme", "ftp://127.0.0.1/token", OAuthEndpointError::UnsupportedScheme},
};
INSTANTIATE_TEST_SUITE_P(, OAuthUrlTable, ::testing::ValuesIn(kUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The options are filled by position: tenant, authorize URL, token URL, scope. For a row with an
// error the three expected strings are fillers that are not compared.
struct EndpointCase {
    const char* name;
    OAuthProvider provider;
    ovrilo::OAuthEndpointOptions options;
    OAuthEndpointError error;
    const char* authorizeUrl;
    const char* tokenUrl;
    const char* scope;
};
inline void PrintTo(const EndpointCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthEndpointTable : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(OAuthEndpointTable, ResolvesPresetsAndCustomUrls)
{
    const EndpointCase& c = GetParam();
    const auto result = ovrilo::ResolveOAuthEndpoints(c.provider, c.options);
    // Fatal, since comparing endpoints makes no sense once the error differs from the expected
    // one.
    ASSERT_EQ(result.error, c.error);
    // A refused row ends here; what the endpoints hold after an error is not fixed by this test.
    if (c.error != OAuthEndpointError::None) return;
    EXPECT_EQ(result.endpoints.authorizeUrl, c.authorizeUrl);
    EXPECT_EQ(result.endpoints.tokenUrl, c.tokenUrl);
    EXPECT_EQ(result.endpoints.scope, c.scope);
}

// offline_access asks for a refresh token next to the right to read mail over POP. All Microsoft
// rows that succeed share this scope, whatever their tenant.
const char* const kMsScope = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
// Google takes nothing from the options: its row passes plain http URLs that Custom would refuse,
// and still gets the fixed endpoints. For Microsoft an empty tenant means "common", and a given
// one becomes a segment of the URL path. That is why a slash, a "?" or ".." yields BadTenant:
// "common?x=" would turn the rest of the path into a query. Custom needs both URLs and holds each
// to the rules of CheckOAuthUrl, so one plain http URL off loopback fails the pair, whichever of
// the two it is.
const EndpointCase kEndpointCases[] = {
    {"Google",
     OAuthProvider::Google,
     {"ignored", "http://x/", "http://y/", "ignored"},
     OAuthEndpointError::None,
     "https://accounts.google.com/o/oauth2/v2/auth",
     "https://oauth2.googleapis.com/token",
     "https://mail.google.com/"},
    {"MicrosoftDefaultsToCommon",
     OAuthProvider::Microsoft,
     {},
     OAuthEndpointError::None,
     "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/common/oauth2/v2.0/token",
     kMsScope},
    {"MicrosoftTenantDomain",
     OAuthProvider::Microsoft,
     {"contoso.onmicrosoft.com", "", "", ""},
     OAuthEndpointError::None,
     "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token",
     kMsScope},
    {"MicrosoftTenantGuid",
     OAuthProvider::Microsoft,
     {"72f988bf-86f1-41af-91ab-2d7cd011db47", "", "", ""},
     OAuthEndpointError::None,
     "https://login.microsoftonline.com/72f988bf-86f1-41af-91ab-2d7cd011db47/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/72f988bf-86f1-41af-91ab-2d7cd011db47/oauth2/v2.0/token",
     kMsScope},
    {"MicrosoftTenantWithSlash",
     OAuthProvider::Microsoft,
     {"evil/../x", "", "", ""},
     OAuthEndpointError::BadTenant,
     "",
     "",
     ""},
    {"MicrosoftTenantWithQuery",
     OAuthProvider::Microsoft,
     {"common?x=", "", "", ""},
     OAuthEndpointError::BadTenant,
     "",
     "",
     ""},
    {"MicrosoftTenantDotDot",
     OAuthProvider::Microsoft,
     {"..", "", "", ""},
     OAuthEndpointError::BadTenant,
     "",
     "",
     ""},
    {"Custom",
     OAuthProvider::Custom,
     {"", "https://idp.example/auth", "http://127.0.0.1:8080/token", "mail offline"},
     OAuthEndpointError::None,
     "https://idp.example/auth",
     "http://127.0.0.1:8080/token",
     "mail offline"},
    {"CustomWithoutTokenUrl",
     OAuthProvider::Custom,
     {"", "https://idp.example/auth", "", ""},
     OAuthEndpointError::MissingUrl,
     "",
     "",
     ""},
    {"CustomPlainHttpTokenUrl",
     OAuthProvider::Custom,
     {"", "https://idp.example/auth", "http://idp.example/token", ""},
     OAuthEndpointError::PlainHttpNotLoopback,
     "",
     "",
     ""},
    {"CustomPlainHttpAuthorizeUrl",
     OAuthProvider::Custom,
     {"", "http://idp.example/auth", "https://idp.example/token", ""},
     OAuthEndpointError::PlainHttpNotLoopback,
     "",
     "",
     ""},
};
// The row names become test names here too, so a new row needs a name not yet used in this table.
INSTANTIATE_TEST_SUITE_P(, OAuthEndpointTable, ::testing::ValuesIn(kEndpointCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OAuthProviderName, KnowsTheThreeWordsInAnyCase)
{
    EXPECT_EQ(ovrilo::ParseOAuthProvider("google"), OAuthProvider::Google);
    EXPECT_EQ(ovrilo::ParseOAuthProvider("Microsoft"), OAuthProvider::Microsoft);
    EXPECT_EQ(ovrilo::ParseOAuthProvider("CUSTOM"), OAuthProvider::Custom);
    // An unknown or empty word gives nullopt and not a default provider, so the caller can tell a
    // typing error from a choice.
    EXPECT_EQ(ovrilo::ParseOAuthProvider("yahoo"), std::nullopt);
    EXPECT_EQ(ovrilo::ParseOAuthProvider(""), std::nullopt);
}

}  // namespace
