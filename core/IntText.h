// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decimal text to a 32-bit integer: optional leading spaces, an optional sign,
// then decimal digits and nothing else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovrilo {

// The value, or nothing when the text is not a valid 32-bit decimal integer.
std::optional<int32_t> ParseInt32(std::string_view text);

// The value; throws EConvertError "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt(const std::string& text);

}  // namespace ovrilo
