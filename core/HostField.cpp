// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HostField.h"

#include <arpa/inet.h>
#include <charconv>

namespace ovrilo {

std::optional<HostField> ParseHostField(std::string_view field)
{
    HostField result;
    constexpr std::string_view kTlsScheme = "pop3s://";
    if (field.size() >= kTlsScheme.size()) {
        std::string scheme(field.substr(0, kTlsScheme.size()));
        for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (scheme == kTlsScheme) {
            result.tls = true;
            result.port = kPop3sPort;
            field.remove_prefix(kTlsScheme.size());
        }
    }
    // An IPv6 address is full of colons: the brackets say where it ends (RFC 3986, 3.2.2).
    std::string_view bracketed;
    if (!field.empty() && field.front() == '[') {
        const size_t close = field.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // "[]" gives an empty address, which inet_pton refuses, so `bracketed` is never empty once
        // this block is passed.
        bracketed = field.substr(1, close - 1);
        in6_addr address{};
        if (::inet_pton(AF_INET6, std::string(bracketed).c_str(), &address) != 1)
            return std::nullopt;
        field.remove_prefix(close + 1);
        if (!field.empty() && field.front() != ':') return std::nullopt;
    }
    const size_t colon = field.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view digits = field.substr(colon + 1);
        int port = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // The end pointer must reach the last digit, so "110x" fails; "host:" fails for want of
        // digits.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            port < 1 || port > 65535)
            return std::nullopt;
        result.port = port;
        field = field.substr(0, colon);
    }
    // For "[::1]:2110" cutting the port has left `field` empty, so the host comes from the
    // brackets.
    if (!bracketed.empty()) field = bracketed;
    if (field.empty()) return std::nullopt;
    result.host = std::string(field);
    return result;
}

}  // namespace ovrilo
