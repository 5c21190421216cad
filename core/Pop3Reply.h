// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What kind of line a POP3 server answers with: a positive or a negative status line, or
// the "+ " continuation of a SASL exchange (RFC 5034, 4), apart from any connection.

#include <string>
#include <string_view>

namespace ovrilo {

enum class ReplyKind {
    Positive,      // "+OK" (the rule IsPositiveReply has always used)
    Negative,      // "-ERR"
    Continuation,  // "+ " and the server's challenge, or a bare "+"
    Other,         // none of these: no answer a client may act on
};

ReplyKind ClassifyReply(std::string_view line);

// The challenge of a continuation line: the text after "+ " without the line end;
// empty for a bare "+".
std::string ContinuationText(std::string_view line);

}  // namespace ovrilo
