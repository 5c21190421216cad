// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client messages of the SASL mechanisms that are short fixed formats, and the APOP
// timestamp of a greeting: bytes in, bytes out, before Base64.

#include <cstdint>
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

// SCRAM's key derivation (RFC 5802, 2.2: PBKDF2 over the password) takes as many rounds
// as the server's first message asks. RFC 7677 asks for at least 4096, which is what
// the common servers use. A count far beyond that only makes the client work: the bound
// lets a server ask for 1,220 times that, but not for minutes of work. Measured with
// OpenSSL's PBKDF2-HMAC-SHA-256 (which derives the key here) on the development machine,
// a 2-core AMD EPYC: 1,000,000 rounds take 0.32 s when it is idle, about 1 s while it
// builds; 5,000,000 rounds so take 1.6 s there, some 5 s on a machine three times slower.
// SHA-1 takes no longer.
inline constexpr uint32_t kMinScramIterations = 4096;
inline constexpr uint32_t kMaxScramIterations = 5'000'000;

// The parts of SCRAM's server-first-message (RFC 5802, 7) the client checks itself before
// it derives a key: "r=" nonce "," "s=" salt "," "i=" count, then any extensions.
struct ScramServerFirst {
    std::string nonce;
    std::string salt;  // decoded from Base64
    uint32_t iterations = 0;
};

// The message parsed, or why not: a message of another form, a salt that is no Base64, an
// iteration count that is no number or outside kMinScramIterations..kMaxScramIterations.
// `why` is a phrase for the user, naming the count and the bound that it breaks.
std::optional<ScramServerFirst> ParseScramServerFirst(std::string_view message, std::string& why);

// The server's reason when its SCRAM server-final-message is an error ("e=" value, RFC
// 5802, 7), in words for the user with the value after them, e.g. "the user is unknown
// (unknown-user)"; nothing when the message is no error.
std::optional<std::string> ScramServerError(std::string_view message);

// Whether `value` may go into a protocol line: no CR, no LF, no NUL.
bool IsOneLine(std::string_view value);

// Whether `name` is written as a SASL mechanism's name is (RFC 4422, 3.1): 1 to 20
// upper-case letters, digits, "-" and "_".
bool IsSaslMechanismName(std::string_view name);

}  // namespace ovrilo
