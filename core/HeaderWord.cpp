#include "core/HeaderWord.h"

#include "core/CodePage.h"

#include <cstdint>
#include <optional>

namespace {

// Text after the last encoded word is cut to this many bytes: the row of the message
// list shows one line, and a run-away header value must not make it grow without end.
constexpr size_t kMaxBytesAfterLastWord = 999;

// The bytes that may make up a charset name (an RFC 2047 token): printable ASCII
// except the especials. Keeping "/" out also keeps iconv's option suffixes out.
bool IsTokenByte(char c)
{
    if (c <= ' ' || c >= 0x7F) return false;
    constexpr std::string_view kEspecials = "()<>@,;:\"/[]?.=";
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

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Bytes outside the alphabet are skipped; a pad "=" ends the current group, so words
// made of several padded pieces still decode; an unpadded tail gives every whole byte
// it holds.
std::string DecodeBase64(std::string_view text)
{
    std::string out;
    uint32_t bits = 0;
    int bitCount = 0;
    for (char c : text) {
        if (c == '=') {
            bits = 0;
            bitCount = 0;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    return out;
}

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
    size_t end;           // index just behind the closing "?="
    std::string decoded;  // already in the local code page
};

// The well-formed encoded word that starts at `start` (where "=?" stands), if any.
std::optional<EncodedWord> ParseWordAt(std::string_view v, size_t start)
{
    const size_t charsetStart = start + 2;
    const size_t charsetEnd = v.find('?', charsetStart);
    if (charsetEnd == std::string_view::npos || charsetEnd == charsetStart) return std::nullopt;
    std::string_view charset = v.substr(charsetStart, charsetEnd - charsetStart);
    for (char c : charset)
        if (!IsTokenByte(c)) return std::nullopt;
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

    std::string bytes = (letter == 'B' || letter == 'b') ? DecodeBase64(text) : DecodeQ(text);
    if (!ovrilo::IsLocalCharset(charset)) {
        // An unknown charset leaves the bytes as they are: the local code page is the
        // best guess left.
        if (auto converted = ovrilo::ConvertToBig5(bytes, charset)) bytes = std::move(*converted);
    }
    return EncodedWord{textEnd + 2, std::move(bytes)};
}

}  // namespace

std::string DecodeHeaderWord(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    bool anyWord = false;
    size_t literalStart = 0;  // first byte not yet copied or decoded
    size_t at = 0;
    while ((at = value.find("=?", at)) != std::string_view::npos) {
        auto word = ParseWordAt(value, at);
        if (!word) {
            ++at;
            continue;
        }
        const std::string_view between = value.substr(literalStart, at - literalStart);
        // White space between two encoded words only separates them.
        if (!(anyWord && IsAllLinearWhite(between))) out.append(between);
        out.append(word->decoded);
        anyWord = true;
        literalStart = at = word->end;
    }
    if (!anyWord) return std::string(value);
    out.append(value.substr(literalStart, kMaxBytesAfterLastWord));
    return out;
}
