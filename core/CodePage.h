// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local code page of the program is Big5 (the CP950 table of glibc iconv).
// Every string inside the program is bytes; text becomes UTF-16 only at the widget
// boundary, through these functions.

#include <optional>
#include <string>
#include <string_view>

namespace ovrilo {

// Big5 bytes to UTF-16, lossless: a byte that does not start a valid Big5 character
// becomes the lone surrogate U+DC00 + byte, which valid Big5 never produces.
std::u16string Big5ToUtf16(std::string_view bytes);

// The same, for display only: undecodable bytes become U+FFFD.
std::u16string Big5ToDisplay(std::string_view bytes);

// Result of turning UTF-16 back into Big5 bytes.
struct Big5Encoding {
    std::string bytes;  // complete only when ok
    bool ok = true;
    size_t badIndex = 0;  // UTF-16 index of the first character Big5 cannot hold
};

// UTF-16 to Big5; lone surrogates U+DC80..U+DCFF become their raw byte again, so
// Big5ToUtf16 followed by this gives the original bytes back exactly.
Big5Encoding Utf16ToBig5(std::u16string_view text);

// True for the names whose bytes are kept as they are: the local code page itself
// (Big5, CP950, MS950, Big5-HKSCS and their spellings) and "x-user-defined" (bytes of
// some local charset, and the local one is the best guess); compared without regard
// to letter case.
bool IsLocalCharset(std::string_view charset);

// True for "big5-hkscs" and "hkscs" in any spelling: Big5 with Hong Kong's characters,
// which the local table lacks. ConvertToBig5 keeps such bytes as they are, as for every
// name of the local code page; ConvertToUtf8 reads them through glibc's own BIG5-HKSCS
// table, so that Cantonese text (咗, 哋) comes through.
bool IsHkscsCharset(std::string_view charset);

// Bytes in `charset` converted to Big5; kept for DecodeHeaderWord (HeaderWord.h), which
// the windows no longer use (they read text with ConvertToUtf8 below). The name is read as a label
// of the web's encoding table (CharsetLabel.h), else as an iconv name. Characters Big5 cannot hold
// become "?", and so does every byte that starts no character of the charset; the
// label "replacement" gives one "?" for the whole text. Bytes in the local code page
// itself (IsLocalCharset) come back unchanged. Returns nothing when neither the table
// nor iconv knows the charset.
std::optional<std::string> ConvertToBig5(std::string_view bytes, std::string_view charset);

// Text converted to UTF-8, with the number of bytes that started no character of the
// charset (each shown as U+FFFD).
struct Utf8Conversion {
    std::string text;
    size_t faults = 0;
};

// Bytes in `charset` (read as ConvertToBig5 reads it) converted to UTF-8: every
// character the charset holds comes through; each byte that starts no character of the
// charset, and a character cut off by the end, becomes U+FFFD and counts as a fault; a
// byte-order mark is dropped. Big5 and its aliases are read through the program's own
// table, Big5-HKSCS (IsHkscsCharset) through iconv's. Returns nothing when neither the
// table nor iconv knows the charset.
// `dropCutEnd`: a character cut off by the end of the text (a line limit cuts anywhere)
// is left out without a fault.
std::optional<Utf8Conversion> ConvertToUtf8(std::string_view bytes, std::string_view charset,
                                            bool dropCutEnd = false);

// Big5 bytes to UTF-8, read as Big5ToDisplay reads them.
std::string Big5ToUtf8(std::string_view bytes);

// Big5 bytes to UTF-8 when every byte belongs to a Big5 character; nothing when one does
// not, for text that must come through exactly or not at all (a password).
std::optional<std::string> Big5ToUtf8Exact(std::string_view bytes);

}  // namespace ovrilo
