// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CodePage.h"

#include "core/CharsetLabel.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

namespace ovrilo {

namespace {

// Names glibc iconv knows the local code page by, tried in order. Both give the same
// table there (with the euro sign at A3 E1); the second only serves a C library
// without the first.
constexpr std::array<const char*, 2> kLocalIconvNames = {"CP950", "BIG5"};

// The wide form iconv hands us: four bytes a code point, a fixed byte order that the
// code below reads byte by byte.
constexpr const char* kWideIconvName = "UTF-32LE";
constexpr size_t kWideUnitBytes = 4;

// "No character" in the decode tables: U+FFFF is a noncharacter that no Big5 byte
// sequence decodes to.
constexpr char16_t kNoUnicode = 0xFFFF;
// "No Big5 code" in the encode table: FF is never a Big5 lead byte, so FFFF is no code.
constexpr uint16_t kNoBig5 = 0xFFFF;
// Encode-table values below this are single bytes, the rest are lead << 8 | trail.
constexpr uint16_t kFirstDoubleByteCode = 0x100;

// A byte that belongs to no character travels as the lone low surrogate U+DC00 + byte.
constexpr char16_t kEscapeFirst = 0xDC00;
constexpr char16_t kEscapeLast = 0xDCFF;
constexpr char16_t kHighSurrogateFirst = 0xD800;
constexpr char16_t kHighSurrogateLast = 0xDBFF;
constexpr char16_t kSurrogateLast = 0xDFFF;
constexpr char16_t kReplacementChar = 0xFFFD;

constexpr uint32_t kLastBmpCodePoint = 0xFFFF;

// Per-thread cache of open converters for foreign charsets: a header list of
// thousands of rows names only a handful of charsets, and opening a converter costs
// far more than one conversion. Bounded, since the names come from the mail.
constexpr size_t kMaxCachedConverters = 8;

// A charset name longer than this is no name any converter has; refusing it early
// keeps hostile header text away from iconv_open.
constexpr size_t kMaxCharsetNameBytes = 64;

// Bytes of wide output converted per iconv call before they are turned into Big5.
constexpr size_t kWideChunkBytes = 1024;

bool IsEscape(char16_t c)
{
    return c >= kEscapeFirst && c <= kEscapeLast;
}

bool IsSurrogate(uint32_t c)
{
    return c >= kHighSurrogateFirst && c <= kSurrogateLast;
}

uint32_t ReadWideUnit(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void WriteWideUnit(uint32_t v, char* p)
{
    for (size_t i = 0; i < kWideUnitBytes; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Converts `in` completely or not at all; returns the output bytes or nothing.
std::optional<std::string> ConvertExactly(iconv_t cd, const char* in, size_t inLen)
{
    char out[16];
    char* ip = const_cast<char*>(in);
    size_t il = inLen;
    char* op = out;
    size_t ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return std::nullopt;
    if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return std::nullopt;
    return std::string(out, op);
}

// The code page as lookup tables, read out of iconv once per process. Every call then
// costs a table lookup per character instead of an iconv round, and the tables let
// the decoder see which byte pairs iconv cannot give back unchanged.
struct Big5Tables {
    std::array<char16_t, 256> single{};  // byte -> character, kNoUnicode when none
    std::vector<char16_t> pair;          // lead << 8 | trail -> character
    std::vector<uint16_t> encode;        // BMP character -> code, kNoBig5 when none

    Big5Tables() : pair(0x10000, kNoUnicode), encode(0x10000, kNoBig5)
    {
        single.fill(kNoUnicode);
        iconv_t toWide = reinterpret_cast<iconv_t>(-1);
        iconv_t fromWide = reinterpret_cast<iconv_t>(-1);
        for (const char* name : kLocalIconvNames) {
            toWide = iconv_open(kWideIconvName, name);
            fromWide = iconv_open(name, kWideIconvName);
            if (toWide != reinterpret_cast<iconv_t>(-1) &&
                fromWide != reinterpret_cast<iconv_t>(-1))
                break;
            if (toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(toWide);
            if (fromWide != reinterpret_cast<iconv_t>(-1)) iconv_close(fromWide);
            toWide = fromWide = reinterpret_cast<iconv_t>(-1);
        }
        if (toWide == reinterpret_cast<iconv_t>(-1)) {
            // Without the table only ASCII is known; everything else travels escaped.
            for (char16_t b = 0; b < 0x80; ++b) {
                single[b] = b;
                encode[b] = b;
            }
            return;
        }

        auto decodeOne = [&](const char* in, size_t len) -> char16_t {
            auto out = ConvertExactly(toWide, in, len);
            if (!out || out->size() != kWideUnitBytes)
                return kNoUnicode;  // none, or more than one character
            const uint32_t c = ReadWideUnit(out->data());
            if (c > kLastBmpCodePoint || IsSurrogate(c)) return kNoUnicode;
            return static_cast<char16_t>(c);
        };
        for (int b = 0; b < 256; ++b) {
            const char in = static_cast<char>(b);
            single[b] = decodeOne(&in, 1);
        }
        for (int lead = 0; lead < 256; ++lead) {
            if (single[lead] != kNoUnicode) continue;
            for (int trail = 0; trail < 256; ++trail) {
                const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                pair[lead << 8 | trail] = decodeOne(in, 2);
            }
        }
        for (uint32_t c = 0; c <= kLastBmpCodePoint; ++c) {
            if (IsSurrogate(c)) continue;
            char in[kWideUnitBytes];
            WriteWideUnit(c, in);
            auto out = ConvertExactly(fromWide, in, sizeof in);
            if (!out) continue;
            if (out->size() == 1)
                encode[c] = static_cast<unsigned char>((*out)[0]);
            else if (out->size() == 2)
                encode[c] = static_cast<uint16_t>(static_cast<unsigned char>((*out)[0]) << 8 |
                                                  static_cast<unsigned char>((*out)[1]));
        }
        iconv_close(toWide);
        iconv_close(fromWide);
    }
};

const Big5Tables& Tables()
{
    static const Big5Tables tables;
    return tables;
}

void AppendBig5(std::string& out, uint16_t code)
{
    if (code < kFirstDoubleByteCode) {
        out.push_back(static_cast<char>(code));
    } else {
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    }
}

// `lossless`: undecodable bytes become escapes, else U+FFFD. A few characters have two
// codes in the table (A2CC and A451 both give U+5341, some box-drawing signs repeat at
// F9xx); the second code cannot come back from the character, so for a lossless
// decode such a pair travels as two escaped bytes.
std::u16string Decode(std::string_view bytes, bool lossless)
{
    const Big5Tables& t = Tables();
    std::u16string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    auto bad = [&](unsigned char b) {
        out.push_back(lossless ? static_cast<char16_t>(kEscapeFirst + b) : kReplacementChar);
    };
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (t.single[b] != kNoUnicode) {
            out.push_back(t.single[b]);
            ++i;
            continue;
        }
        if (i + 1 < n) {
            const uint16_t code = static_cast<uint16_t>(b << 8 | p[i + 1]);
            const char16_t c = t.pair[code];
            if (c != kNoUnicode) {
                if (!lossless || t.encode[c] == code) {
                    out.push_back(c);
                } else {
                    bad(b);
                    bad(p[i + 1]);
                }
                i += 2;
                continue;
            }
        }
        bad(b);
        ++i;
    }
    return out;
}

std::string NormalizedCharset(std::string_view charset)
{
    std::string name;
    for (char c : charset) {
        if (c == '-' || c == '_' || c == ' ') continue;
        name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return name;
}

// A name iconv_open may see: printable ASCII only and no "/", which would let the
// name carry iconv's own option suffixes.
bool IsPlausibleCharsetName(std::string_view charset)
{
    if (charset.empty() || charset.size() > kMaxCharsetNameBytes) return false;
    return std::all_of(charset.begin(), charset.end(),
                       [](char c) { return c > ' ' && c < 0x7F && c != '/' && c != ','; });
}

class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache()
    {
        for (auto& e : entries_) Close(e.cd);
    }

    // The converter from `charset` to the wide form, or -1 when iconv does not know it
    // (remembered too, so an unknown name is not looked up again for every row).
    iconv_t Get(std::string_view charset)
    {
        for (auto& e : entries_)
            if (e.name == charset) return e.cd;
        if (entries_.size() == kMaxCachedConverters) {
            Close(entries_.front().cd);
            entries_.erase(entries_.begin());
        }
        const std::string name(charset);
        entries_.push_back({name, iconv_open(kWideIconvName, name.c_str())});
        return entries_.back().cd;
    }

private:
    struct Entry {
        std::string name;
        iconv_t cd;
    };
    static void Close(iconv_t cd)
    {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    std::vector<Entry> entries_;
};

// Big5 with the Hong Kong Supplementary Character Set: it holds thousands of characters
// the local table lacks, so on the way to Unicode it is read through a table of its own.
constexpr const char* kHkscsIconvName = "BIG5-HKSCS";

// The name of the converter for HZ's inner bytes once its escapes are undone.
constexpr const char* kGbIconvName = "GB18030";

// A byte-order mark, or the same character used as an invisible no-break space: it has
// no place in Big5 and nothing to show, so it takes none rather than a "?".
constexpr uint32_t kByteOrderMark = 0xFEFF;

// HZ (RFC 1843) to GB bytes: "~{" starts two-byte GB2312 characters written with the
// high bit cleared, "~}" ends them, "~~" is a tilde and "~" before a line end joins lines.
std::string HzToGb(std::string_view in)
{
    constexpr unsigned char kHighBit = 0x80;
    auto isGbByte = [](char c) { return c >= 0x21 && c <= 0x7E; };
    std::string out;
    out.reserve(in.size());
    bool gb = false;
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '~' && i + 1 < in.size()) {
            const char next = in[i + 1];
            if (next == '{' || next == '}') {
                gb = next == '{';
                ++i;
                continue;
            }
            if (!gb && (next == '~' || next == '\n')) {
                if (next == '~') out.push_back('~');
                ++i;
                continue;
            }
        }
        if (gb && isGbByte(c) && i + 1 < in.size() && isGbByte(in[i + 1])) {
            out.push_back(static_cast<char>(c | kHighBit));
            out.push_back(static_cast<char>(in[i + 1] | kHighBit));
            ++i;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// UTF-16 labels read a leading byte-order mark as the web does: it decides the byte
// order and is no part of the text.
std::string_view Utf16ByteOrder(std::string_view bytes, std::string& name)
{
    if (name != "UTF-16LE" && name != "UTF-16BE") return bytes;
    if (bytes.starts_with("\xFF\xFE"))
        name = "UTF-16LE";
    else if (bytes.starts_with("\xFE\xFF"))
        name = "UTF-16BE";
    else
        return bytes;
    return bytes.substr(2);
}

// Feeds every character of `bytes` (in iconv's charset `name`) to `onChar` and every
// byte that starts no character, or a character cut off by the end of the text, to
// `onFault`. False when iconv does not know the charset.
// `dropCutEnd`: a character cut off by the end of the text is left out silently.
template <typename OnChar, typename OnFault>
bool DecodeWithIconv(std::string_view bytes, std::string name, OnChar onChar, OnFault onFault,
                     bool dropCutEnd = false)
{
    bytes = Utf16ByteOrder(bytes, name);
    thread_local ConverterCache cache;
    iconv_t cd = cache.Get(name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;

    char wide[kWideChunkBytes];
    auto flush = [&](const char* end) {
        for (const char* w = wide; w + kWideUnitBytes <= end; w += kWideUnitBytes) {
            const uint32_t c = ReadWideUnit(w);
            if (c != kByteOrderMark) onChar(c);
        }
    };
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(bytes.data());
    size_t il = bytes.size();
    while (true) {
        char* op = wide;
        size_t ol = sizeof wide;
        const bool finishing = il == 0;
        const size_t r =
            finishing ? iconv(cd, nullptr, nullptr, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        flush(op);
        if (r != static_cast<size_t>(-1)) {
            if (finishing) break;
            continue;
        }
        if (err == E2BIG) continue;
        if (finishing || (err == EINVAL && dropCutEnd)) break;
        // One fault for the byte, then on from a clean state. Some converters (glibc's
        // ISO-2022-CN-EXT on a lone SO) consume the byte they reject; stepping past it
        // again would run off the end of the text.
        onFault();
        if (il > 0) {
            ++ip;
            --il;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

std::optional<std::string> ConvertWithIconv(std::string_view bytes, std::string name)
{
    const Big5Tables& t = Tables();
    std::string out;
    out.reserve(bytes.size());
    const bool known = DecodeWithIconv(
        bytes, std::move(name),
        [&](uint32_t c) {
            const uint16_t code = c <= kLastBmpCodePoint ? t.encode[c] : kNoBig5;
            if (code == kNoBig5)
                out.push_back('?');
            else
                AppendBig5(out, code);
        },
        [&] { out.push_back('?'); });
    if (!known) return std::nullopt;
    return out;
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacementChar;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<Utf8Conversion> ConvertWithIconvToUtf8(std::string_view bytes, std::string name,
                                                     bool dropCutEnd)
{
    Utf8Conversion result;
    result.text.reserve(bytes.size() + bytes.size() / 2);
    const bool known = DecodeWithIconv(
        bytes, std::move(name), [&](uint32_t c) { AppendUtf8(result.text, c); },
        [&] {
            AppendUtf8(result.text, kReplacementChar);
            ++result.faults;
        },
        dropCutEnd);
    if (!known) return std::nullopt;
    return result;
}

// The local code page through its own table, so that a character looks exactly as the
// rest of the program shows it.
Utf8Conversion ConvertBig5ToUtf8(std::string_view bytes, bool dropCutEnd)
{
    if (dropCutEnd && !bytes.empty()) {
        // Walks the pairs as Decode does: a lead byte left alone at the very end is the
        // first half of a character the cut took.
        const Big5Tables& t = Tables();
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        size_t i = 0;
        while (i + 1 < bytes.size()) {
            const bool pair = t.single[p[i]] == kNoUnicode &&
                              t.pair[static_cast<uint16_t>(p[i] << 8 | p[i + 1])] != kNoUnicode;
            i += pair ? 2 : 1;
        }
        if (i + 1 == bytes.size() && t.single[p[i]] == kNoUnicode && p[i] >= 0x81 && p[i] != 0xFF)
            bytes.remove_suffix(1);
    }
    const std::u16string wide = Decode(bytes, false);
    Utf8Conversion result;
    result.text.reserve(wide.size() * 3);
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = wide[i];
        if (c >= kHighSurrogateFirst && c <= kHighSurrogateLast && i + 1 < wide.size() &&
            wide[i + 1] > kHighSurrogateLast && wide[i + 1] <= kSurrogateLast) {
            c = 0x10000 + ((c - kHighSurrogateFirst) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        if (c == kReplacementChar) ++result.faults;
        AppendUtf8(result.text, c);
    }
    return result;
}

}  // namespace

std::u16string Big5ToUtf16(std::string_view bytes)
{
    return Decode(bytes, true);
}

std::u16string Big5ToDisplay(std::string_view bytes)
{
    return Decode(bytes, false);
}

Big5Encoding Utf16ToBig5(std::u16string_view text)
{
    const Big5Tables& t = Tables();
    Big5Encoding result;
    result.bytes.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsEscape(c)) {
            result.bytes.push_back(static_cast<char>(c - kEscapeFirst));
            continue;
        }
        // A high surrogate starts a character beyond the BMP (or stands alone); Big5
        // holds neither.
        const uint16_t code =
            (c >= kHighSurrogateFirst && c <= kHighSurrogateLast) ? kNoBig5 : t.encode[c];
        if (code == kNoBig5) {
            result.ok = false;
            result.badIndex = i;
            return result;
        }
        AppendBig5(result.bytes, code);
    }
    return result;
}

bool IsLocalCharset(std::string_view charset)
{
    static constexpr std::array<std::string_view, 10> kLocalNames = {
        "big5",        "big5hkscs", "cp950",  "ms950", "windows950",
        "xwindows950", "cnbig5",    "csbig5", "xbig5", "xxbig5"};
    const std::string name = NormalizedCharset(charset);
    if (std::find(kLocalNames.begin(), kLocalNames.end(), name) != kLocalNames.end()) return true;
    return ResolveCharset(charset).kind == CharsetConverter::Kind::Local;
}

bool IsHkscsCharset(std::string_view charset)
{
    const std::string name = NormalizedCharset(charset);
    return name == "big5hkscs" || name == "hkscs";
}

std::optional<std::string> ConvertToBig5(std::string_view bytes, std::string_view charset)
{
    if (IsLocalCharset(charset)) return std::string(bytes);
    const CharsetConverter converter = ResolveCharset(charset);
    switch (converter.kind) {
        case CharsetConverter::Kind::Local:
            return std::string(bytes);
        case CharsetConverter::Kind::Undecodable:
            return bytes.empty() ? std::string() : std::string(1, '?');
        case CharsetConverter::Kind::Hz:
            return ConvertWithIconv(HzToGb(bytes), kGbIconvName);
        case CharsetConverter::Kind::Iconv:
            return ConvertWithIconv(bytes, converter.name);
        case CharsetConverter::Kind::Unknown:
            // A name the label table lacks may still be one iconv has (EUC-TW, TSCII, ...).
            if (!IsPlausibleCharsetName(converter.name)) return std::nullopt;
            return ConvertWithIconv(bytes, converter.name);
    }
    return std::nullopt;
}

std::string Big5ToUtf8(std::string_view bytes)
{
    return ConvertBig5ToUtf8(bytes, false).text;
}

std::optional<std::string> Big5ToUtf8Exact(std::string_view bytes)
{
    Utf8Conversion converted = ConvertBig5ToUtf8(bytes, false);
    if (converted.faults != 0) return std::nullopt;
    return std::move(converted.text);
}

std::optional<Utf8Conversion> ConvertToUtf8(std::string_view bytes, std::string_view charset,
                                            bool dropCutEnd)
{
    if (IsHkscsCharset(charset))
        if (auto hkscs = ConvertWithIconvToUtf8(bytes, kHkscsIconvName, dropCutEnd)) return hkscs;
    if (IsLocalCharset(charset)) return ConvertBig5ToUtf8(bytes, dropCutEnd);
    const CharsetConverter converter = ResolveCharset(charset);
    switch (converter.kind) {
        case CharsetConverter::Kind::Local:
            return ConvertBig5ToUtf8(bytes, dropCutEnd);
        case CharsetConverter::Kind::Undecodable:
            if (bytes.empty()) return Utf8Conversion{};
            return Utf8Conversion{"\xEF\xBF\xBD", 1};
        case CharsetConverter::Kind::Hz:
            return ConvertWithIconvToUtf8(HzToGb(bytes), kGbIconvName, dropCutEnd);
        case CharsetConverter::Kind::Iconv:
            return ConvertWithIconvToUtf8(bytes, converter.name, dropCutEnd);
        case CharsetConverter::Kind::Unknown:
            if (!IsPlausibleCharsetName(converter.name)) return std::nullopt;
            return ConvertWithIconvToUtf8(bytes, converter.name, dropCutEnd);
    }
    return std::nullopt;
}

}  // namespace ovrilo
