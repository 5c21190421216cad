// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SaslText.h"

#include <utility>
#include <vector>

#include "core/Base64.h"

namespace ovrilo {

namespace {

// A value the server chose, fit to be shown: printable ASCII only, and not too long.
std::string Shown(std::string_view value)
{
    constexpr size_t kMost = 40;
    std::string out;
    for (char c : value.substr(0, kMost)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    if (value.size() > kMost) out += "...";
    return out;
}

// Splits at every comma and keeps empty parts: "r=x,,i=1" gives "r=x", "" and "i=1". The result
// has at least one part even for an empty message, so front() on it is valid. The parts are views
// into `message` and live no longer than its bytes.
std::vector<std::string_view> Attributes(std::string_view message)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t comma = message.find(',');
        parts.push_back(message.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        message.remove_prefix(comma + 1);
    }
}

// The size test comes first, so an empty part is never indexed. "r=" with nothing after it passes;
// a caller that needs a value checks for that itself.
bool Named(std::string_view attribute, char name)
{
    return attribute.size() >= 2 && attribute[0] == name && attribute[1] == '=';
}

}  // namespace

std::string PlainMessage(std::string_view user, std::string_view password)
{
    std::string out;
    // push_back, because append("\0") would take the literal as an empty C string and add nothing.
    // The two NULs alone separate the fields, so neither value may contain one.
    out.push_back('\0');
    out.append(user);
    out.push_back('\0');
    out.append(password);
    return out;
}

std::string XOAuth2Message(std::string_view user, std::string_view token)
{
    std::string out = "user=";
    // The literal is split after "\x01" because a hex escape takes in every hex digit that
    // follows: unsplit, the "a" of "auth" would become part of the escape.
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
    // A bare "," would end the user's field in the header early, and "=" starts an escape, so both
    // are replaced: "a,b=c" goes out as "a=2Cb=3Dc".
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
        // The search also stops at a second "<" or a line end, so a stamp neither nests nor spans
        // lines. In "<a<1@b>" the first "<" is given up at the second, and the next round returns
        // "<1@b>".
        const size_t close = greeting.find_first_of("<>\r\n", open + 1);
        if (close == std::string_view::npos || greeting[close] != '>') continue;
        const std::string_view stamp = greeting.substr(open, close - open + 1);
        if (stamp.find('@') != std::string_view::npos) return std::string(stamp);
    }
    return std::nullopt;
}

std::optional<ScramServerFirst> ParseScramServerFirst(std::string_view message, std::string& why)
{
    const std::string bounds = "it must be from " + std::to_string(kMinScramIterations) + " to " +
                               std::to_string(kMaxScramIterations);
    // The parts are checked by position, not looked up by name, because the order of r, s and i is
    // fixed. Parts after the third are not read.
    const std::vector<std::string_view> parts = Attributes(message);
    // A mandatory extension ("m=") would come first: this client knows none, so that
    // message is of another form too.
    if (parts.size() < 2 || !Named(parts[0], 'r') || parts[0].size() == 2 ||
        !Named(parts[1], 's')) {
        why = "the server's first SCRAM message is not of the form r=...,s=...,i=...";
        return std::nullopt;
    }
    // Kept apart from the form check above so that the user is told the allowed bounds when only
    // the count is absent.
    if (parts.size() < 3 || !Named(parts[2], 'i')) {
        why = "the server's first SCRAM message gives no iteration count (" + bounds + ")";
        return std::nullopt;
    }
    ScramServerFirst first;
    first.nonce = std::string(parts[0].substr(2));
    const auto salt = DecodeBase64Strict(parts[1].substr(2));
    if (!salt || salt->empty()) {
        why = "the server's SCRAM salt is not Base64";
        return std::nullopt;
    }
    first.salt = *salt;
    const std::string_view count = parts[2].substr(2);
    // UINT64_MAX marks a character that is no digit. Digits alone cannot reach it: a value of at
    // most 5,000,000 grows to at most 50,000,009 and is then left alone. "99999999999" stops at
    // 9,999,999, which is still above the bound.
    uint64_t value = 0;
    for (char c : count) {
        if (c < '0' || c > '9') {
            value = UINT64_MAX;
            break;
        }
        // Saturates: a count of any length above the bound stays above it.
        if (value <= kMaxScramIterations) value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // An empty count leaves `value` at 0 and would otherwise be reported as too few iterations.
    if (count.empty() || value == UINT64_MAX) {
        why = "the server's SCRAM iteration count \"" + Shown(count) + "\" is not a number (" +
              bounds + ")";
        return std::nullopt;
    }
    if (value < kMinScramIterations) {
        why = "the server asks for " + Shown(count) + " SCRAM iterations, fewer than the " +
              std::to_string(kMinScramIterations) + " that RFC 7677 requires";
        return std::nullopt;
    }
    if (value > kMaxScramIterations) {
        why = "the server asks for " + Shown(count) + " SCRAM iterations, more than the " +
              std::to_string(kMaxScramIterations) + " this program derives a key with";
        return std::nullopt;
    }
    // The cast loses nothing, since both bounds have been checked by now.
    first.iterations = static_cast<uint32_t>(value);
    return first;
}

std::optional<std::string> ScramServerError(std::string_view message)
{
    if (!Named(message, 'e')) return std::nullopt;
    // Cuts off extensions after the value, so "e=unknown-user,x=1" still matches the table.
    const std::string_view value = Attributes(message.substr(2)).front();
    // RFC 5802, 7: server-error-value.
    static const std::pair<std::string_view, const char*> kWords[] = {
        {"invalid-encoding", "it could not read the login message"},
        {"extensions-not-supported", "it does not support an extension the login asked for"},
        {"invalid-proof", "the password is wrong"},
        {"channel-bindings-dont-match", "the channel binding does not match"},
        {"server-does-support-channel-binding", "it wants the login bound to the channel"},
        {"channel-binding-not-supported", "it does not support channel binding"},
        {"unsupported-channel-binding-type", "it does not support this kind of channel binding"},
        {"unknown-user", "the user is unknown"},
        {"invalid-username-encoding", "it cannot take the user name as it was sent"},
        {"no-resources", "it has no resources for a login now"},
        {"other-error", "it gave no reason"},
    };
    for (const auto& [name, words] : kWords)
        if (value == name) return std::string(words) + " (" + std::string(name) + ")";
    // A value outside the table is the server's own text, so it passes through Shown before it
    // reaches the user.
    return "its reason is \"" + Shown(value) + "\"";
}

bool IsOneLine(std::string_view value)
{
    // The length 3 is needed: without it the view would end at the NUL and that byte would not be
    // searched for.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsSaslMechanismName(std::string_view name)
{
    // The length is checked here because the loop below would accept an empty name.
    if (name.empty() || name.size() > 20) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace ovrilo
