// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an account's browser sign-in (OAuth 2.0 authorization code, RFC 6749 4.1) goes:
// the endpoints and scope of the providers the account line names, and the rule that keeps
// an authorization code or a token off an unprotected link.

#include <optional>
#include <string>
#include <string_view>

namespace ovrilo {

enum class OAuthProvider {
    Google,
    Microsoft,
    Custom,  // the account line gives both URLs and the scope
};

// "google", "microsoft" or "custom" (any case); nothing for another word.
std::optional<OAuthProvider> ParseOAuthProvider(std::string_view name);

// Microsoft's tenant when the account line names none: any work, school or personal account.
inline constexpr std::string_view kMicrosoftDefaultTenant = "common";

struct OAuthEndpoints {
    std::string authorizeUrl;
    std::string tokenUrl;
    std::string scope;  // space-separated, as the "scope" parameter carries it
};

// What the account line says beyond the provider; only the parts the provider uses count.
struct OAuthEndpointOptions {
    std::string tenant;        // Microsoft; empty: kMicrosoftDefaultTenant
    std::string authorizeUrl;  // custom
    std::string tokenUrl;      // custom
    std::string scope;         // custom
};

enum class OAuthEndpointError {
    None,
    BadTenant,   // not a tenant name or id: it would change the URL's path
    MissingUrl,  // custom without an authorization or token URL
    NotAUrl,     // not "scheme://host/..." with a plain host
    UnsupportedScheme,
    PlainHttpNotLoopback,  // http:// to a host that is not a loopback address
};

struct OAuthEndpointResult {
    OAuthEndpoints endpoints;
    OAuthEndpointError error = OAuthEndpointError::None;
};

// The endpoints of `provider`: the preset ones (Microsoft's with the tenant put in), or the
// custom ones once both URLs pass CheckOAuthUrl.
OAuthEndpointResult ResolveOAuthEndpoints(OAuthProvider provider,
                                          const OAuthEndpointOptions& options);

// An authorization or token URL may be https:// to any host, or http:// only to a loopback
// address (127.0.0.0/8, [::1]), where nothing leaves the machine (RFC 8252, 8.3). A host
// name, "localhost" included, is not taken as loopback: a resolver decides where it goes.
// User information, percent signs and other bytes that parsers read differently in the
// host part are refused, so that the host checked is the host that is called.
OAuthEndpointError CheckOAuthUrl(std::string_view url);

// A dotted IPv4 address in 127.0.0.0/8 or the IPv6 address ::1 (without brackets).
bool IsLoopbackAddress(std::string_view host);

}  // namespace ovrilo
