// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parameters of a structured header value such as Content-Type or Content-Disposition
// (RFC 2045, 5.1), with the extended forms of RFC 2231: a value split into numbered
// sections, and a value in a declared charset.

#include <optional>
#include <string>
#include <string_view>

#include "core/FallbackCharset.h"

namespace ovrilo {

// The value of parameter `name` (letter case does not count) in a raw header value,
// decoded to UTF-8: RFC 2231 sections are joined in their order and converted from their
// charset; a plain value is read as DecodeHeaderText reads a header, so encoded words in
// it (which many mailers write for file names) are decoded, adjacent ones joined, and
// raw 8-bit bytes are read in `fallback` (FallbackCharset.h).
// Nothing when the value has no such parameter. Never fails.
std::optional<std::string> ParameterText(std::string_view value, std::string_view name,
                                         std::string_view fallback = kLocalFallbackCharset);

// The "type/subtype" at the front of a Content-Type value, in lower case; empty when the
// value does not begin with one (a malformed type such as "text" or "application-x-gzip").
std::string MediaType(std::string_view value);

}  // namespace ovrilo
