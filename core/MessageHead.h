// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The header block of a whole message (RFC 5322, 2.1), read as forgivingly as mail
// programs read it: real mail arrives with a byte-order mark in front, an mbox "From "
// line, a first line that continues nothing, or no empty line before the body.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

struct MessageHeadField {
    std::string name;   // as written
    std::string value;  // after the colon, unfolded (line breaks removed, blanks kept)
};

struct MessageHead {
    std::vector<MessageHeadField> fields;
    // The header lines that were read, as they stand: [headStart, headEnd). Everything in
    // front of headStart (a byte-order mark, an mbox "From " line, lines that continue no
    // field) is no part of the header.
    size_t headStart = 0;
    size_t headEnd = 0;
    // Where the body starts: after the empty line, or at the first line that is neither a
    // field nor the continuation of one when the empty line is missing.
    size_t bodyStart = 0;
    bool emptyLineSeen = false;
};

// Reads the header block of `message` (CR LF or LF line ends). Never fails: a message
// without a single field has an empty header and is all body.
MessageHead ReadMessageHead(std::string_view message);

// The unfolded value of the first field called `name` (letter case does not count), or
// nothing when the header has none.
std::optional<std::string> FieldValue(const MessageHead& head, std::string_view name);

}  // namespace ovrilo
