#pragma once
// The host field of an account line: "host", "host:port", "pop3s://host" or
// "pop3s://host:port". A bare host is plain POP3 on port 110.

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

// The parts of the field, or nothing when the port is not a number from 1 to 65535 or
// the host is empty.
std::optional<HostField> ParseHostField(std::string_view field);

}  // namespace ovrilo
