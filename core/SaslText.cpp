// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SaslText.h"

namespace ovrilo {

std::string PlainMessage(std::string_view user, std::string_view password)
{
    std::string out;
    out.push_back('\0');
    out.append(user);
    out.push_back('\0');
    out.append(password);
    return out;
}

std::string XOAuth2Message(std::string_view user, std::string_view token)
{
    std::string out = "user=";
    out.append(user)
        .append(
            "\x01"
            "auth=Bearer ")
        .append(token)
        .append("\x01\x01");
    return out;
}

std::string OAuthBearerMessage(std::string_view user, std::string_view token)
{
    std::string out = "n,a=";
    for (char c : user) {
        if (c == '=')
            out += "=3D";
        else if (c == ',')
            out += "=2C";
        else
            out.push_back(c);
    }
    out.append(
           ",\x01"
           "auth=Bearer ")
        .append(token)
        .append("\x01\x01");
    return out;
}

std::optional<std::string> ApopTimestamp(std::string_view greeting)
{
    for (size_t open = greeting.find('<'); open != std::string_view::npos;
         open = greeting.find('<', open + 1)) {
        const size_t close = greeting.find_first_of("<>\r\n", open + 1);
        if (close == std::string_view::npos || greeting[close] != '>') continue;
        const std::string_view stamp = greeting.substr(open, close - open + 1);
        if (stamp.find('@') != std::string_view::npos) return std::string(stamp);
    }
    return std::nullopt;
}

bool IsOneLine(std::string_view value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace ovrilo
