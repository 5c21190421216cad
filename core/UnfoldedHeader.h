// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A message's header as TOP n 0 brought it (Pop3Text.h: the lines as received, line ends
// removed, dot-stuffed, "." last), read back as fields: what the server's verdicts and
// the user's rules look at.

#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

struct UnfoldedField {
    std::string name;   // as written, without the colon
    std::string value;  // after the colon, unfolded (line breaks removed, blanks kept)
};

// The fields in header order. Dot-stuffing is undone; the header ends at the closing "."
// line or at an empty line; a line ending in CR or LF loses it. A line that is neither a
// field nor the continuation of one ends the field before it and is no field itself, so
// that nothing written below it can pass for a part of the field above.
std::vector<UnfoldedField> UnfoldHeader(const std::vector<std::string>& headerLines);

// Letters compared without case (ASCII only, as header field names are).
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace ovrilo
