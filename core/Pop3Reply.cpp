// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Pop3Reply.h"

#include "core/Pop3Text.h"

namespace ovrilo {

ReplyKind ClassifyReply(std::string_view line)
{
    if (IsPositiveReply(std::string(line))) return ReplyKind::Positive;
    if (line.substr(0, 4) == "-ERR") return ReplyKind::Negative;
    const std::string_view text = line.substr(0, LengthWithoutLineEnd(line));
    // RFC 5034 writes "+" SP and the challenge; servers send a bare "+" for an empty one.
    if (text == "+" || text.substr(0, 2) == "+ ") return ReplyKind::Continuation;
    return ReplyKind::Other;
}

std::string ContinuationText(std::string_view line)
{
    const std::string_view text = line.substr(0, LengthWithoutLineEnd(line));
    if (text.size() < 2) return {};
    return std::string(text.substr(2));
}

namespace {

// RFC 2449, 8: resp-level = 1*rchar, rchar = %x21-2E / %x30-5C / %x5E-7F.
bool IsCodeChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x21 && b <= 0x7F && c != '/' && c != ']';
}

// Whether `code` is `known` or a more detailed code under it ("known/...").
bool IsUnder(std::string_view code, std::string_view known)
{
    if (code.size() < known.size() || !StartsWithNoCase(code, known)) return false;
    return code.size() == known.size() || code[known.size()] == '/';
}

}  // namespace

ResponseCode ResponseCodeOf(std::string_view reply)
{
    reply = reply.substr(0, LengthWithoutLineEnd(reply));
    if (reply.substr(0, 6) != "-ERR [") return ResponseCode::None;
    const std::string_view rest = reply.substr(6);
    const size_t end = rest.find(']');
    if (end == std::string_view::npos || end == 0) return ResponseCode::None;
    const std::string_view code = rest.substr(0, end);
    // Levels of one or more characters, separated by single "/".
    bool levelStart = true;
    for (char c : code) {
        if (c == '/') {
            if (levelStart) return ResponseCode::None;
            levelStart = true;
        } else if (!IsCodeChar(c)) {
            return ResponseCode::None;
        } else {
            levelStart = false;
        }
    }
    if (levelStart) return ResponseCode::None;
    // StartsWithNoCase takes the known code in lower case.
    if (IsUnder(code, "login-delay")) return ResponseCode::LoginDelay;
    if (IsUnder(code, "in-use")) return ResponseCode::InUse;
    if (IsUnder(code, "sys/temp")) return ResponseCode::SysTemp;
    if (IsUnder(code, "sys/perm")) return ResponseCode::SysPerm;
    if (IsUnder(code, "auth")) return ResponseCode::Auth;
    return ResponseCode::None;
}

}  // namespace ovrilo
