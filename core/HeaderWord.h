#pragma once
// RFC 2047 encoded words in a raw header value.

#include <string>
#include <string_view>

// Raw header bytes in, bytes in the local code page (Big5) out. Each encoded word
// "=?charset?B|Q?text?=" is decoded on its own, left to right; blanks between two
// adjacent encoded words are dropped; everything else stays as it was, except that at
// most 999 bytes are kept after the last encoded word. Never fails and never reads
// outside the value. A word in another charset is converted to Big5 (characters Big5
// cannot hold become "?"); a word in an unknown charset keeps its bytes; text that is
// not a well-formed encoded word stays exactly as it was.
std::string DecodeHeaderWord(std::string_view value);
