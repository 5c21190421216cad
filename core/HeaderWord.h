#pragma once
// RFC 2047 encoded words in a raw header value.

#include <string>
#include <string_view>

// Raw header bytes in, bytes in the local code page (Big5) out. Each encoded word
// "=?charset?B|Q?text?=" is decoded, left to right; blanks between two adjacent encoded
// words are dropped; everything else stays as it was, except that at most 999 bytes are
// kept after the last encoded word. Never fails and never reads outside the value.
//
// A word in another charset is converted to Big5 (characters Big5 cannot hold become
// "?"); the charset is read as a label of the web's encoding table (CharsetLabel.h);
// a word in an unknown charset keeps its bytes. Adjacent words whose labels name the
// same converter, B or Q alike, are joined as bytes before the conversion, so a
// character cut in two across them survives.
//
// Text outside encoded words stays exactly as it was, unless the value holds bytes
// above 0x7F and the whole value is valid UTF-8 (raw UTF-8 headers, RFC 6532): then
// that text is converted from UTF-8 to Big5 too.
std::string DecodeHeaderWord(std::string_view value);
