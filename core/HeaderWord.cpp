// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HeaderWord.h"

#include "core/Base64.h"
#include "core/CharsetLabel.h"
#include "core/CodePage.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr size_t kMaxBytesAfterLastWord = kMaxHeaderBytesAfterLastWord;

constexpr std::string_view kUtf8 = "UTF-8";

// The bytes that may make up a charset name: an RFC 2047 token (printable ASCII except
// the especials), and also "." and ":", which labels such as "ANSI_X3.4-1968" (what a
// mailer in the C locale writes) and "ISO_8859-1:1987" hold. Keeping "/" out also keeps
// iconv's option suffixes out.
bool IsCharsetByte(char c)
{
    if (c <= ' ' || c >= 0x7F) return false;
    constexpr std::string_view kEspecials = "()<>@,;\"/[]?=";
    return kEspecials.find(c) == std::string_view::npos;
}

// Encoded text is printable ASCII without "?" and without blanks.
bool IsEncodedTextByte(char c)
{
    return c > ' ' && c < 0x7F && c != '?';
}

bool IsLinearWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAllLinearWhite(std::string_view s)
{
    for (char c : s)
        if (!IsLinearWhite(c)) return false;
    return true;
}

using ovrilo::DecodeBase64;

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An "=" not followed by two hex digits is kept as it stands rather than dropped.
std::string DecodeQ(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct EncodedWord {
    size_t end;                // index just behind the closing "?="
    std::string_view charset;  // without a language suffix
    std::string bytes;         // the decoded text, still in its charset
};

// The well-formed encoded word that starts at `start` (where "=?" stands), if any.
// `rawBytesInQ`: a byte above 0x7F inside Q text is taken as a byte of the word's
// charset, as mailers that skip the escaping mean it.
std::optional<EncodedWord> ParseWordAt(std::string_view v, size_t start, bool rawBytesInQ)
{
    const size_t charsetStart = start + 2;
    const size_t charsetEnd = v.find('?', charsetStart);
    if (charsetEnd == std::string_view::npos || charsetEnd == charsetStart) return std::nullopt;
    std::string_view charset = v.substr(charsetStart, charsetEnd - charsetStart);
    for (char c : charset)
        if (!IsCharsetByte(c)) return std::nullopt;
    // A language tag ("charset*lang") says nothing about the bytes.
    charset = charset.substr(0, charset.find('*'));
    if (charset.empty()) return std::nullopt;

    const size_t letterAt = charsetEnd + 1;
    if (letterAt + 1 >= v.size() || v[letterAt + 1] != '?') return std::nullopt;
    const char letter = v[letterAt];
    if (letter != 'B' && letter != 'b' && letter != 'Q' && letter != 'q') return std::nullopt;

    const size_t textStart = letterAt + 2;
    const size_t textEnd = v.find('?', textStart);
    if (textEnd == std::string_view::npos || textEnd == textStart || textEnd + 1 >= v.size() ||
        v[textEnd + 1] != '=')
        return std::nullopt;
    const std::string_view text = v.substr(textStart, textEnd - textStart);
    const bool q = letter == 'Q' || letter == 'q';
    for (char c : text)
        if (!IsEncodedTextByte(c) && !(q && rawBytesInQ && static_cast<unsigned char>(c) >= 0x80))
            return std::nullopt;

    return EncodedWord{textEnd + 2, charset,
                       (letter == 'B' || letter == 'b') ? DecodeBase64(text) : DecodeQ(text)};
}

// An unknown charset leaves the bytes as they are: the local code page is the best
// guess left.
std::string ToLocal(std::string bytes, std::string_view charset)
{
    if (auto converted = ovrilo::ConvertToBig5(bytes, charset)) return std::move(*converted);
    return bytes;
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (n - i < length || p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += length;
    }
    return true;
}

bool HasEightBitByte(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The first `limit` bytes of UTF-8 text, not cutting a character in two.
std::string_view Utf8Prefix(std::string_view s, size_t limit)
{
    if (s.size() <= limit) return s;
    while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
    return s.substr(0, limit);
}

}  // namespace

namespace ovrilo {

std::vector<HeaderPiece> SplitEncodedWords(std::string_view value, bool rawBytesInQ)
{
    std::vector<HeaderPiece> pieces;
    size_t literalStart = 0;  // first byte not yet copied or decoded
    HeaderPiece* run = nullptr;
    std::optional<ovrilo::CharsetConverter> runConverter;
    size_t at = 0;
    while ((at = value.find("=?", at)) != std::string_view::npos) {
        auto word = ParseWordAt(value, at, rawBytesInQ);
        if (!word) {
            ++at;
            continue;
        }
        const std::string_view between = value.substr(literalStart, at - literalStart);
        // White space between two encoded words only separates them; adjacent words of
        // one charset are read as one text, so that a character that a mailer cut in two
        // across words survives.
        const bool adjacent = run && IsAllLinearWhite(between);
        ovrilo::CharsetConverter converter = ovrilo::ResolveCharset(word->charset);
        // Big5-HKSCS reads differently from the local table on the way to Unicode, so a
        // word of it is never joined with a plain Big5 one.
        if (ovrilo::IsHkscsCharset(word->charset))
            converter = {ovrilo::CharsetConverter::Kind::Iconv, "BIG5-HKSCS"};
        if (!adjacent || converter != runConverter) {
            if (!adjacent && !between.empty()) pieces.push_back({false, {}, std::string(between)});
            pieces.push_back({true, word->charset, {}});
            run = &pieces.back();
            runConverter = std::move(converter);
        }
        run->bytes.append(word->bytes);
        literalStart = at = word->end;
    }
    if (literalStart < value.size())
        pieces.push_back({false, {}, std::string(value.substr(literalStart))});
    return pieces;
}

bool IsValidUtf8Text(std::string_view s)
{
    return IsValidUtf8(s);
}

bool HasEightBitBytes(std::string_view s)
{
    return HasEightBitByte(s);
}

std::string_view Utf8PrefixOf(std::string_view s, size_t limit)
{
    return Utf8Prefix(s, limit);
}

}  // namespace ovrilo

using ovrilo::HeaderPiece;
using ovrilo::SplitEncodedWords;

std::string DecodeHeaderWord(std::string_view value)
{
    // Raw 8-bit text (RFC 6532) is taken for UTF-8 only when the whole value is valid
    // UTF-8: Big5 text almost never is, and Big5 text stays byte for byte.
    const bool rawUtf8 = HasEightBitByte(value) && IsValidUtf8(value);
    auto literal = [&](std::string_view text) {
        return rawUtf8 && HasEightBitByte(text) ? ToLocal(std::string(text), kUtf8)
                                                : std::string(text);
    };

    const std::vector<HeaderPiece> pieces = SplitEncodedWords(value, false);
    std::string out;
    out.reserve(value.size());
    bool anyWord = false;
    for (const HeaderPiece& piece : pieces) {
        if (piece.encoded) {
            out.append(ToLocal(piece.bytes, piece.charset));
            anyWord = true;
        } else if (anyWord && &piece == &pieces.back()) {
            // Only the text after the last word follows a word and ends the value.
            out.append(
                literal(rawUtf8 ? Utf8Prefix(piece.bytes, kMaxBytesAfterLastWord)
                                : std::string_view(piece.bytes).substr(0, kMaxBytesAfterLastWord)));
        } else {
            out.append(literal(piece.bytes));
        }
    }
    return out;
}
