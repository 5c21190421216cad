// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host field of an account line: "host", "host:port", "pop3s://host" or
// "pop3s://host:port", where host is a name, a dotted IPv4 address or an IPv6 address in
// brackets ("[::1]", "[::1]:2110"; the brackets are not part of `host`). A bare host is
// plain POP3 on port 110.

#include <optional>
#include <string>
#include <string_view>

namespace ovrilo {

inline constexpr int kPop3Port = 110;
inline constexpr int kPop3sPort = 995;  // POP3 over implicit TLS (RFC 8314)

struct HostField {
    std::string host;
    int port = kPop3Port;
    bool tls = false;
};

// The parts of the field, or nothing when the port is not a number from 1 to 65535, the
// host is empty, or brackets hold no IPv6 address.
std::optional<HostField> ParseHostField(std::string_view field);

}  // namespace ovrilo
