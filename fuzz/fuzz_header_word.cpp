// SPDX-License-Identifier: GPL-3.0-or-later
// Raw header values from a mail server are hostile input: DecodeHeaderWord must never
// crash or read outside them, and what it gives back must stay within reach of them.

#include "FuzzCheck.h"
#include "core/HeaderWord.h"

#include <iconv.h>

#include <string>
#include <vector>

namespace {

// No glibc converter gives more than four characters for one input byte (TSCII does,
// for its ligatures), and a Big5 character is at most two bytes. Decoding B or Q text
// never lengthens it and the text around the words is copied at most once, so no
// value can grow by more than this factor.
constexpr size_t kMaxGrowth = 4 * 2;

std::string QEncoded(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back('=');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

std::string Base64Encoded(std::string_view bytes)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool HasEightBitByte(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The C library's strict UTF-8 decoder as the judge, not the decoder's own check.
bool IsUtf8(std::string_view s)
{
    static const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    std::vector<char> out(s.size() * 4 + 4);
    char* ip = const_cast<char*>(s.data());
    size_t il = s.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view value = fuzz::AsText(data, size);
    const std::string decoded = DecodeHeaderWord(value);

    fuzz::Require(decoded.size() <= kMaxGrowth * value.size(), "output within the growth bound");
    // Raw text changes only when it is 8-bit UTF-8 (RFC 6532); anything else, raw Big5
    // above all, stays byte for byte.
    const bool rawUtf8 = HasEightBitByte(value) && IsUtf8(value);
    const size_t firstMarker = value.find("=?");
    if (firstMarker == std::string_view::npos) {
        fuzz::Require(rawUtf8 || decoded == value,
                      "a value without \"=?\" that is no 8-bit UTF-8 comes back unchanged");
    } else if (!rawUtf8) {
        fuzz::Require(decoded.compare(0, firstMarker, value.substr(0, firstMarker)) == 0,
                      "text before the first \"=?\" stays as it was");
    }

    // Any bytes, wrapped into a local-charset word, come back exactly. Empty encoded
    // text makes no word, so there is nothing to check then.
    if (!value.empty()) {
        fuzz::Require(DecodeHeaderWord("=?big5?Q?" + QEncoded(value) + "?=") == value,
                      "Q word round trip");
        fuzz::Require(DecodeHeaderWord("=?big5?B?" + Base64Encoded(value) + "?=") == value,
                      "B word round trip");
    }

    // Cut in two words anywhere, bytes of one charset read as they read whole, even
    // when the cut falls inside a character.
    if (value.size() >= 2) {
        const size_t cut = value.size() / 2;
        for (const char* charset : {"utf-8", "gb18030"}) {
            const std::string open = std::string("=?") + charset + "?Q?";
            const std::string whole = DecodeHeaderWord(open + QEncoded(value) + "?=");
            const std::string halves =
                DecodeHeaderWord(open + QEncoded(value.substr(0, cut)) + "?=\r\n " + open +
                                 QEncoded(value.substr(cut)) + "?=");
            fuzz::Require(whole == halves, "a word cut in two reads as the whole word");
        }
    }
    return 0;
}
