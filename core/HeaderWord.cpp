#include "core/HeaderWord.h"

#include "core/Base64.h"
#include "core/CharsetLabel.h"
#include "core/CodePage.h"

#include <cstdint>
#include <optional>

namespace {

// Text after the last encoded word is cut to this many bytes: the row of the message
// list shows one line, and a run-away header value must not make it grow without end.
constexpr size_t kMaxBytesAfterLastWord = 999;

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
std::optional<EncodedWord> ParseWordAt(std::string_view v, size_t start)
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
    for (char c : text)
        if (!IsEncodedTextByte(c)) return std::nullopt;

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

std::string DecodeHeaderWord(std::string_view value)
{
    // Raw 8-bit text (RFC 6532) is taken for UTF-8 only when the whole value is valid
    // UTF-8: Big5 text almost never is, and Big5 text stays byte for byte.
    const bool rawUtf8 = HasEightBitByte(value) && IsValidUtf8(value);
    auto literal = [&](std::string_view text) {
        return rawUtf8 && HasEightBitByte(text) ? ToLocal(std::string(text), kUtf8)
                                                : std::string(text);
    };

    std::string out;
    out.reserve(value.size());
    bool anyWord = false;
    size_t literalStart = 0;  // first byte not yet copied or decoded
    // Adjacent words of one charset are read as one text, so that a character that a
    // mailer cut in two across words survives.
    std::string run;
    std::optional<ovrilo::CharsetConverter> runConverter;
    std::string_view runCharset;
    auto flushRun = [&] {
        if (runConverter) out.append(ToLocal(std::move(run), runCharset));
        run.clear();
        runConverter.reset();
    };

    size_t at = 0;
    while ((at = value.find("=?", at)) != std::string_view::npos) {
        auto word = ParseWordAt(value, at);
        if (!word) {
            ++at;
            continue;
        }
        const std::string_view between = value.substr(literalStart, at - literalStart);
        // White space between two encoded words only separates them.
        const bool adjacent = anyWord && IsAllLinearWhite(between);
        ovrilo::CharsetConverter converter = ovrilo::ResolveCharset(word->charset);
        if (!adjacent || converter != runConverter) {
            flushRun();
            if (!adjacent) out.append(literal(between));
            runConverter = std::move(converter);
            runCharset = word->charset;
        }
        run.append(word->bytes);
        anyWord = true;
        literalStart = at = word->end;
    }
    if (!anyWord) return rawUtf8 ? literal(value) : std::string(value);
    flushRun();
    const std::string_view tail = value.substr(literalStart);
    out.append(literal(rawUtf8 ? Utf8Prefix(tail, kMaxBytesAfterLastWord)
                               : tail.substr(0, kMaxBytesAfterLastWord)));
    return out;
}
