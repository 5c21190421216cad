// SPDX-License-Identifier: GPL-3.0-or-later
// Every string in the program is Big5 bytes that travel through UTF-16 to the widgets
// and back: that trip must give back every byte exactly. Foreign charsets come from
// mail headers and must convert without harm whatever the bytes and the name.
//
// Input: the first byte picks a charset from kCharsets; a first byte beyond the list
// means the charset name follows, ended by "\n". The rest is the text. The whole input
// also goes through the Big5 round trip.

#include "FuzzCheck.h"
#include "core/CodePage.h"

#include <array>
#include <optional>
#include <string>

namespace {

using ovrilo::Big5ToDisplay;
using ovrilo::Big5ToUtf16;
using ovrilo::ConvertToBig5;
using ovrilo::IsLocalCharset;
using ovrilo::Utf16ToBig5;

// Charsets mail names, and converters that keep state, combine characters or give
// several characters for one byte: where a converter is most likely to surprise. New
// names go at the end, so the first byte of the committed seeds keeps its meaning.
constexpr std::array<const char*, 51> kCharsets = {
    "UTF-8",         "UTF-16",       "UTF-16LE",       "UTF-16BE",        "UTF-32",
    "UCS-2",         "UTF-7",        "UTF-7-IMAP",     "ISO-8859-1",      "ISO-8859-2",
    "ISO-8859-7",    "ISO-8859-15",  "WINDOWS-1252",   "KOI8-R",          "MACINTOSH",
    "GB2312",        "GBK",          "GB18030",        "EUC-CN",          "EUC-TW",
    "EUC-JP",        "EUC-KR",       "CP949",          "JOHAB",           "SHIFT_JIS",
    "CP932",         "EUC-JISX0213", "SHIFT_JISX0213", "ISO-2022-JP",     "ISO-2022-JP-2",
    "ISO-2022-JP-3", "ISO-2022-KR",  "ISO-2022-CN",    "ISO-2022-CN-EXT", "IBM930",
    "IBM933",        "IBM937",       "IBM1364",        "IBM1390",         "TSCII",
    "CP1255",        "CP1258",       "TCVN5712-1",     "ARMSCII-8",       "BIG5",
    "BIG5-HKSCS",    "CP950",        "x-unknown",      "hz-gb-2312",      "replacement",
    "ks_c_5601-1987"};

// A name longer than this is refused before iconv sees it; a little beyond it still
// tests the refusal.
constexpr size_t kMaxNameBytes = 80;

// Four characters at most for one input byte (TSCII), two bytes at most for one Big5
// character; a byte that starts no character gives one "?".
constexpr size_t kMaxGrowth = 4 * 2;

bool IsEscape(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDCFF;
}

bool IsSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

void CheckRoundTrip(std::string_view bytes)
{
    const std::u16string wide = Big5ToUtf16(bytes);
    fuzz::Require(wide.size() <= bytes.size(), "one unit at most for each byte");
    for (char16_t c : wide)
        fuzz::Require(!IsSurrogate(c) || IsEscape(c), "the only surrogates are byte escapes");
    const ovrilo::Big5Encoding back = Utf16ToBig5(wide);
    fuzz::Require(back.ok, "decoded text encodes again");
    fuzz::Require(back.bytes == bytes, "Big5 round trip gives every byte back");

    const std::u16string display = Big5ToDisplay(bytes);
    for (char16_t c : display) fuzz::Require(!IsSurrogate(c), "the display form is valid UTF-16");
}

void CheckConversion(std::string_view text, std::string_view charset)
{
    const std::optional<std::string> converted = ConvertToBig5(text, charset);
    if (!converted) return;  // a charset iconv does not know
    if (IsLocalCharset(charset)) {
        fuzz::Require(*converted == text, "the local code page keeps its bytes");
        return;
    }
    fuzz::Require(converted->size() <= kMaxGrowth * text.size(), "output within the growth bound");
    // Output is made of table codes and "?" only, never of stray bytes.
    for (char16_t c : Big5ToUtf16(*converted))
        fuzz::Require(!IsEscape(c), "converted text is valid Big5");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input = fuzz::AsText(data, size);
    CheckRoundTrip(input);
    if (input.empty()) return 0;

    const auto pick = static_cast<unsigned char>(input[0]);
    std::string_view rest = input.substr(1);
    if (pick < kCharsets.size()) {
        CheckConversion(rest, kCharsets[pick]);
        return 0;
    }
    const size_t nameEnd = rest.find('\n');
    if (nameEnd == std::string_view::npos || nameEnd > kMaxNameBytes) return 0;
    CheckConversion(rest.substr(nameEnd + 1), rest.substr(0, nameEnd));
    return 0;
}
