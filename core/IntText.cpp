// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/IntText.h"

#include "core/Errors.h"

#include <limits>

namespace ovrilo {

std::optional<int32_t> ParseInt32(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;

    // Accumulated as a magnitude in 64 bits, so that the one value whose magnitude
    // does not fit a positive int32 (the lowest) is still accepted.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t StrToInt(const std::string& text)
{
    if (auto value = ParseInt32(text)) return *value;
    throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace ovrilo
