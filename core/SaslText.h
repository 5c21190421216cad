// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client messages of the SASL mechanisms that are short fixed formats, and the APOP
// timestamp of a greeting: bytes in, bytes out, before Base64.

#include <optional>
#include <string>
#include <string_view>

namespace ovrilo {

// PLAIN (RFC 4616): no authorization identity, NUL, the user, NUL, the password.
std::string PlainMessage(std::string_view user, std::string_view password);

// XOAUTH2 (as the large mail providers define it): "user=" user ^A "auth=Bearer " token ^A ^A.
std::string XOAuth2Message(std::string_view user, std::string_view token);

// OAUTHBEARER (RFC 7628, 3.1): the GS2 header naming the user ("=" and "," escaped as
// "=3D" and "=2C"), then ^A "auth=Bearer " token ^A ^A.
std::string OAuthBearerMessage(std::string_view user, std::string_view token);

// What the client answers to the error a server sends instead of accepting a token, so
// that the server ends the exchange with its "-ERR": an empty response for XOAUTH2, the
// single byte ^A for OAUTHBEARER (RFC 7628, 3.2.3).
inline constexpr std::string_view kXOAuth2ErrorAnswer = "";
inline constexpr std::string_view kOAuthBearerErrorAnswer = "\x01";

// The timestamp of an APOP greeting (RFC 1939, 7): the first "<...>" with an "@" inside,
// brackets included. Nothing when the greeting offers none.
std::optional<std::string> ApopTimestamp(std::string_view greeting);

// Whether `value` may go into a protocol line: no CR, no LF, no NUL.
bool IsOneLine(std::string_view value);

}  // namespace ovrilo
