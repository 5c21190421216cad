// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HeaderText.h"

#include "core/CodePage.h"
#include "core/HeaderWord.h"

#include <vector>

using ovrilo::Big5ToUtf8;
using ovrilo::ConvertToUtf8;
using ovrilo::Utf8Conversion;

namespace {

// Bytes outside encoded words, or of a word whose charset nobody knows.
std::string RawText(std::string_view text, bool rawUtf8)
{
    if (rawUtf8 || !HasEightBitBytes(text)) return std::string(text);
    return Big5ToUtf8(text);
}

}  // namespace

std::string DecodeHeaderText(std::string_view value)
{
    // Big5 text is almost never valid UTF-8, so the test over the whole value tells the
    // two apart; a part of valid UTF-8 cut at an ASCII byte is valid UTF-8 too.
    const bool rawUtf8 = HasEightBitBytes(value) && IsValidUtf8Text(value);
    const std::vector<HeaderPiece> pieces = SplitEncodedWords(value, true);
    std::string out;
    out.reserve(value.size() + value.size() / 2);
    bool anyWord = false;
    for (const HeaderPiece& piece : pieces) {
        if (piece.encoded) {
            anyWord = true;
            if (std::optional<Utf8Conversion> text = ConvertToUtf8(piece.bytes, piece.charset))
                out.append(text->text);
            else
                out.append(RawText(piece.bytes, IsValidUtf8Text(piece.bytes)));
            continue;
        }
        std::string_view text = piece.bytes;
        if (anyWord && &piece == &pieces.back())
            text = rawUtf8 ? Utf8PrefixOf(text, kMaxHeaderBytesAfterLastWord)
                           : text.substr(0, kMaxHeaderBytesAfterLastWord);
        out.append(RawText(text, rawUtf8));
    }
    return out;
}
