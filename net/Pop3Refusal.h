// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EPop3Refusal: what a POP3 server's negative reply is to the caller.

#include <string>
#include <string_view>
#include <utility>

#include "core/Errors.h"
#include "core/Pop3Reply.h"

// The server refused: Message() is its reply line exactly as received, line end included
// (what callers have always compared), or where that line may echo a secret, the text
// said instead; Reason() is that without the CR and LF bytes at its end, ready to be
// shown. Code() is the response code of the reply (RFC 2449, 8), read from the line as
// received: the code alone never carries a secret.
class EPop3Refusal : public Exception {
public:
    explicit EPop3Refusal(std::string reply)
        : Exception(std::move(reply)), code_(ovrilo::ResponseCodeOf(Message()))
    {
    }
    EPop3Refusal(std::string shown, std::string_view reply)
        : Exception(std::move(shown)), code_(ovrilo::ResponseCodeOf(reply))
    {
    }
    std::string Reason() const;
    ovrilo::ResponseCode Code() const { return code_; }

private:
    ovrilo::ResponseCode code_;
};
