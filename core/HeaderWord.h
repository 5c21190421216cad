// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RFC 2047 encoded words in a raw header value, decoded into the local code page (Big5).
//
// No window uses this any more: the rows, tooltips, the preview and the deletion record
// show headers as Unicode through DecodeHeaderText (HeaderText.h), which keeps every
// character. It is kept, with its tests and fuzzer, as the classic Big5 decoding that
// HeaderText.h is defined against ("As in DecodeHeaderWord"), and for any caller that
// needs the local code page's bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Text after the last encoded word is cut to this many bytes: the row of the message
// list shows one line, and a run-away header value must not make it grow without end.
inline constexpr size_t kMaxHeaderBytesAfterLastWord = 999;

namespace ovrilo {

// One piece of a raw header value: text outside encoded words as it stands, or a run of
// adjacent encoded words whose labels name one converter, decoded (Base64 or Q) but still
// in their charset.
struct HeaderPiece {
    bool encoded = false;
    std::string_view charset;  // encoded: the first word's label, language tag removed
    std::string bytes;
};

// The pieces of `value` in order; blanks between adjacent encoded words are dropped, an
// encoded word that is not well-formed stays literal text. `rawBytesInQ`: a byte above
// 0x7F inside Q text belongs to the word (some mailers send it unescaped) instead of
// making the word literal text. The charset views point into `value`.
std::vector<HeaderPiece> SplitEncodedWords(std::string_view value, bool rawBytesInQ);

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8Text(std::string_view s);
bool HasEightBitBytes(std::string_view s);
// The first `limit` bytes of UTF-8 text, not cutting a character in two.
std::string_view Utf8PrefixOf(std::string_view s, size_t limit);

}  // namespace ovrilo
