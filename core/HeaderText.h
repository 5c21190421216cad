// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw header values as the user reads them: every caller that shows a header (the rows
// of the message list, their tooltips, the preview) decodes it here, so they all agree.

#include <string>
#include <string_view>

#include "core/FallbackCharset.h"

namespace ovrilo {

// Raw header bytes in, UTF-8 out. Never fails and never reads outside the value.
//
// Encoded words (RFC 2047) are converted from their declared charset straight to
// Unicode; adjacent words whose labels name one converter are joined as bytes first, so
// a character that a mailer cut in two across words, or a word that ends in Base64 pad,
// loses nothing. A byte above 0x7F inside Q text is a byte of the word's charset, read
// once. A word in a charset nobody knows is read as the rest of the raw value would be.
//
// Text outside encoded words is UTF-8 when the whole value is valid UTF-8 (RFC 6532),
// else it is read in `fallback`, a label of the web's encoding table (CharsetLabel.h):
// the session's charset (FallbackCharset.h). By default that is Big5, the local code
// page, read through the program's own table. A byte that starts no character shows as
// U+FFFD. As in DecodeHeaderWord, at most 999 bytes are kept after the last encoded word.
std::string DecodeHeaderText(std::string_view value,
                             std::string_view fallback = kLocalFallbackCharset);

}  // namespace ovrilo
