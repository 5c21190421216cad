// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Pop3Capabilities.h"

#include <algorithm>

#include "core/IntText.h"
#include "core/Pop3Text.h"

namespace ovrilo {

namespace {

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

void Pop3Capabilities::Add(std::string_view line)
{
    if (lines_ >= kMaxLines) {
        cut = true;
        return;
    }
    ++lines_;
    line = line.substr(0, LengthWithoutLineEnd(line));
    // The name runs to the first blank (RFC 2449, 6: one capability a line, name first);
    // the arguments are the blank-separated words after it.
    std::vector<std::string_view> words;
    const size_t nameEnd = std::min(line.find_first_of(" \t\r\n"), line.size());
    const std::string name = Upper(line.substr(0, nameEnd));
    size_t at = nameEnd;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        size_t end = at;
        while (end < line.size() && !IsBlank(line[end])) ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    if (name == "PIPELINING") {
        pipelining = true;
    } else if (name == "STLS") {
        stls = true;
    } else if (name == "TOP") {
        top = true;
    } else if (name == "UIDL") {
        uidl = true;
    } else if (name == "USER") {
        user = true;
    } else if (name == "RESP-CODES") {
        respCodes = true;
    } else if (name == "LOGIN-DELAY") {
        loginDelay = true;
        // "LOGIN-DELAY 900", before login perhaps "LOGIN-DELAY 900 USER".
        const std::optional<int32_t> seconds =
            words.empty() ? std::nullopt : ParseInt32(std::string(words[0]));
        loginDelaySeconds.reset();
        if (seconds && *seconds > 0 && *seconds <= kMaxLoginDelaySeconds)
            loginDelaySeconds = *seconds;
        loginDelayPerUser = words.size() > 1 && Upper(words[1]) == "USER";
    } else if (name == "SASL") {
        // Each word is compared with at most kMaxSaslMechanisms kept ones: linear in the
        // reply, not in the square of the mechanisms it names.
        for (const std::string_view word : words) {
            std::string mechanism = Upper(word);
            if (std::find(sasl.begin(), sasl.end(), mechanism) != sasl.end()) continue;
            if (sasl.size() >= kMaxSaslMechanisms) {
                cut = true;
                break;
            }
            sasl.push_back(std::move(mechanism));
        }
    }
}

bool Pop3Capabilities::OffersSasl(std::string_view mechanism) const
{
    const std::string wanted = Upper(mechanism);
    return std::find(sasl.begin(), sasl.end(), wanted) != sasl.end();
}

}  // namespace ovrilo
