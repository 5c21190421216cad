// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/OAuthProvider.h"

#include <arpa/inet.h>

namespace ovrilo {

namespace {

// Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass
// through. The 32 is the distance from "A" (65) to "a" (97).
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

// Written as ranges because std::isalnum follows the locale and is undefined for a negative char,
// which a UTF-8 byte can be.
bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Tenant names and ids are domain names, GUIDs or the words "common", "organizations" and
// "consumers": nothing that could end the path segment it goes into.
bool IsTenant(std::string_view tenant)
{
    // "." and ".." would pass the character test below, but as path segments they are resolved
    // away and would change the path.
    if (tenant.empty() || tenant == "." || tenant == "..") return false;
    for (char c : tenant)
        if (!IsAsciiAlnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

constexpr std::string_view kMicrosoftBase = "https://login.microsoftonline.com/";

}  // namespace

std::optional<OAuthProvider> ParseOAuthProvider(std::string_view name)
{
    const std::string word = Lower(name);
    if (word == "google") return OAuthProvider::Google;
    if (word == "microsoft") return OAuthProvider::Microsoft;
    if (word == "custom") return OAuthProvider::Custom;
    return std::nullopt;
}

bool IsLoopbackAddress(std::string_view host)
{
    // inet_pton reads up to a NUL, which a string_view need not have, hence the copy.
    const std::string text(host);
    in_addr v4{};
    // inet_pton takes only the four-part dotted form, not "127.1" or "0x7f.0.0.1".
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// The shape is tested before the scheme is judged, so a malformed URL is NotAUrl whatever its
// scheme. Both branches below leave the bare host in `host` and what follows it, nothing or
// ":port", in `authority`.
OAuthEndpointError CheckOAuthUrl(std::string_view url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return OAuthEndpointError::NotAUrl;
    const std::string scheme = Lower(url.substr(0, schemeEnd));
    for (char c : scheme)
        if (!IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.')
            return OAuthEndpointError::NotAUrl;
    // This covers the whole URL, path and query included: blanks, control characters and non-ASCII
    // bytes are refused, and so is the backslash, which some parsers read as "/".
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f ||
            c == '\\')
            return OAuthEndpointError::NotAUrl;
    std::string_view authority = url.substr(schemeEnd + 3);
    // With none of the three characters find_first_of gives npos, and the whole rest is the
    // authority.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return OAuthEndpointError::NotAUrl;
        std::string_view rest = host.substr(close + 1);
        // For "[::1]:8080" the bracket closes at 4, so the host becomes "::1" and the rest
        // ":8080". The brackets must go, as inet_pton does not take them.
        host = host.substr(1, close - 1);
        in6_addr v6{};
        if (::inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1)
            return OAuthEndpointError::NotAUrl;
        if (!rest.empty() && rest.front() != ':') return OAuthEndpointError::NotAUrl;
        authority = rest;
    } else {
        // In "user@host" the "@" fails the character test below; in "user:pw@host" the host is cut
        // to "user", and "pw@host" then fails as a port.
        host = host.substr(0, host.find(':'));
        authority.remove_prefix(host.size());
        for (char c : host)
            if (!IsAsciiAlnum(c) && c != '-' && c != '.') return OAuthEndpointError::NotAUrl;
    }
    if (host.empty()) return OAuthEndpointError::NotAUrl;
    if (!authority.empty()) {  // ":port"
        std::string_view digits = authority.substr(1);
        // A colon without digits is refused, though the generic URL syntax allows an empty port.
        if (digits.empty() || digits.size() > 5) return OAuthEndpointError::NotAUrl;
        for (char c : digits)
            if (c < '0' || c > '9') return OAuthEndpointError::NotAUrl;
    }
    if (scheme == "https") return OAuthEndpointError::None;
    if (scheme != "http") return OAuthEndpointError::UnsupportedScheme;
    return IsLoopbackAddress(host) ? OAuthEndpointError::None
                                   : OAuthEndpointError::PlainHttpNotLoopback;
}

// The endpoints are filled in only once the checks have passed, so a result with an error carries
// empty ones. Options that the provider does not use are ignored without an error.
OAuthEndpointResult ResolveOAuthEndpoints(OAuthProvider provider,
                                          const OAuthEndpointOptions& options)
{
    OAuthEndpointResult result;
    switch (provider) {
        case OAuthProvider::Google:
            result.endpoints = {"https://accounts.google.com/o/oauth2/v2/auth",
                                "https://oauth2.googleapis.com/token", "https://mail.google.com/"};
            return result;
        case OAuthProvider::Microsoft: {
            const std::string tenant =
                options.tenant.empty() ? std::string(kMicrosoftDefaultTenant) : options.tenant;
            // The check has to come before the tenant is joined into the path: "common" gives
            // ".../common/oauth2/v2.0/token", while a "/" or "?" in it would lead elsewhere.
            if (!IsTenant(tenant)) {
                result.error = OAuthEndpointError::BadTenant;
                return result;
            }
            const std::string base = std::string(kMicrosoftBase) + tenant + "/oauth2/v2.0/";
            result.endpoints = {base + "authorize", base + "token",
                                "https://outlook.office.com/POP.AccessAsUser.All offline_access"};
            return result;
        }
        case OAuthProvider::Custom:
            break;
    }
    if (options.authorizeUrl.empty() || options.tokenUrl.empty()) {
        result.error = OAuthEndpointError::MissingUrl;
        return result;
    }
    for (const std::string* url : {&options.authorizeUrl, &options.tokenUrl}) {
        // The first URL that fails decides the error; after the loop it is None, from the last
        // check. The scope is passed on as written.
        result.error = CheckOAuthUrl(*url);
        if (result.error != OAuthEndpointError::None) return result;
    }
    result.endpoints = {options.authorizeUrl, options.tokenUrl, options.scope};
    return result;
}

}  // namespace ovrilo
