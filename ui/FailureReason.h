// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the windows show of a failed operation: the exception's message, a server's reply
// line without its line end, and for a refusal with a response code what it means.
#include <QDateTime>
#include <exception>
#include <optional>
#include <string>

#include "core/Pop3Reply.h"

// The failure as an exception of type E (a copy), when it is one; else nothing.
template <class E>
std::optional<E> FailureAs(std::exception_ptr failure)
{
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// A connection the peer closed or reset is said in words: "10054:Connection reset by
// peer", as the line connection words it, shows as "Connection reset by peer".
std::string FailureReason(std::exception_ptr failure);

// What a refusal's response code (RFC 2449, 8; RFC 3206) means and what the user can do,
// in the program's language, as Big5 bytes like the reason; empty for ResponseCode::None.
// `loginDelaySeconds`: the server's LOGIN-DELAY, when known; `now`: the local time from
// which a retry is counted.
std::string RefusalAdvice(ovrilo::ResponseCode code, std::optional<long> loginDelaySeconds,
                          const QDateTime& now);

// The earliest minute at which a login `seconds` from `now` is due, as "HH:mm": rounded up,
// so that trying then is never too soon.
QString RetryClock(const QDateTime& now, long seconds);

// What the status bar's tooltip says of a failed login: the reason, and on a line of its
// own the advice for the response code of a refusal (EPop3Refusal), when it has one.
std::string FailureDetails(std::exception_ptr failure, std::optional<long> loginDelaySeconds,
                           const QDateTime& now);
