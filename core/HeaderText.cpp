// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HeaderText.h"

#include "core/CodePage.h"
#include "core/HeaderWord.h"

#include <optional>
#include <vector>

using ovrilo::Big5ToUtf8;
using ovrilo::ConvertToUtf8;
using ovrilo::HasEightBitBytes;
using ovrilo::HeaderPiece;
using ovrilo::IsValidUtf8Text;
using ovrilo::SplitEncodedWords;
using ovrilo::Utf8Conversion;
using ovrilo::Utf8PrefixOf;

namespace {

// Bytes outside encoded words, or of a word whose charset nobody knows. The local code
// page goes through its own table as it always did; a label nobody knows (none reaches
// here from the account options) is read as that too.
std::string RawText(std::string_view text, bool rawUtf8, std::string_view fallback)
{
    if (rawUtf8 || !HasEightBitBytes(text)) return std::string(text);
    if (std::optional<Utf8Conversion> converted = ConvertToUtf8(text, fallback))
        return std::move(converted->text);
    return Big5ToUtf8(text);
}

}  // namespace

std::string ovrilo::DecodeHeaderText(std::string_view value, std::string_view fallback)
{
    // Text in the fallback charsets is almost never valid UTF-8, so the test over the
    // whole value tells the two apart; a part of valid UTF-8 cut at an ASCII byte is
    // valid UTF-8 too.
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
                out.append(RawText(piece.bytes, IsValidUtf8Text(piece.bytes), fallback));
            continue;
        }
        std::string_view text = piece.bytes;
        if (anyWord && &piece == &pieces.back())
            text = rawUtf8 ? Utf8PrefixOf(text, kMaxHeaderBytesAfterLastWord)
                           : text.substr(0, kMaxHeaderBytesAfterLastWord);
        out.append(RawText(text, rawUtf8, fallback));
    }
    return out;
}
