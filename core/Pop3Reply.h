// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What kind of line a POP3 server answers with: a positive or a negative status line, or
// the "+ " continuation of a SASL exchange (RFC 5034, 4), and the response code a refusal
// may carry (RFC 2449, 8; RFC 3206), apart from any connection.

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

// The response codes a refusal may carry that say something the user can act on. The
// value is the key the windows turn into words; None for a line without a code, with one
// not listed here, or with a malformed one.
enum class ResponseCode {
    None,
    LoginDelay,  // [LOGIN-DELAY]: logged in again too soon (RFC 2449, 8.1.2)
    InUse,       // [IN-USE]: the mailbox is held by another session (RFC 2449, 8.1.1)
    SysTemp,     // [SYS/TEMP]: a passing fault of the server (RFC 3206, 4)
    SysPerm,     // [SYS/PERM]: a lasting fault of the server (RFC 3206, 4)
    Auth,        // [AUTH]: the credentials were refused (RFC 3206, 5)
};

// The response code of a negative reply: "-ERR [CODE] text", the code right after "-ERR "
// (RFC 2449, 8). Codes are compared without case; a code more detailed than the ones
// above counts as the one it extends ("SYS/TEMP/DISK" is SYS/TEMP), as RFC 2449 asks
// of a client that does not know the detail. A positive reply has none.
ResponseCode ResponseCodeOf(std::string_view reply);

}  // namespace ovrilo
