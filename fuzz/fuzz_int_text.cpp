// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers in server replies and in the settings arrive as text: ParseInt32 must accept
// exactly the decimal 32-bit integers, checked against a plain 64-bit reference.

#include "FuzzCheck.h"
#include "core/Errors.h"
#include "core/IntText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

using ovrilo::ParseInt32;
using ovrilo::StrToInt;

// Beyond this magnitude the value is out of range whatever digits follow; stopping
// there keeps the reference's own arithmetic far from overflow.
constexpr int64_t kSaturation = int64_t{1} << 40;

std::optional<int32_t> Reference(std::string_view text)
{
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return std::nullopt;
    int64_t sign = 1;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-') sign = -1;
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kSaturation);
    }
    const int64_t value = sign * magnitude;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(fuzz::AsText(data, size));
    const std::optional<int32_t> parsed = ParseInt32(text);
    fuzz::Require(parsed == Reference(text), "ParseInt32 agrees with the reference");

    try {
        const int32_t value = StrToInt(text);
        fuzz::Require(parsed == value, "StrToInt gives the parsed value");
    } catch (const EConvertError& e) {
        fuzz::Require(!parsed, "StrToInt fails only on invalid text");
        fuzz::Require(e.Message() == "'" + text + "' is not a valid integer value",
                      "the failure quotes the text");
    }

    // Whatever 32-bit value the first bytes hold reads back from its own decimal text.
    if (size >= sizeof(int32_t)) {
        int32_t value;
        std::memcpy(&value, data, sizeof value);
        const std::string decimal = std::to_string(value);
        fuzz::Require(ParseInt32(decimal) == value, "decimal text round trip");
        fuzz::Require(ParseInt32("  " + decimal) == value, "leading spaces are skipped");
        if (value >= 0) fuzz::Require(ParseInt32("+" + decimal) == value, "a plus sign is allowed");
    }
    return 0;
}
