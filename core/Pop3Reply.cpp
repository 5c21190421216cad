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

}  // namespace ovrilo
