// SPDX-License-Identifier: GPL-3.0-or-later
// The local code page: lossless Big5 <-> UTF-16 and conversion of foreign charsets.

#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using ovrilo::Big5Encoding;
using ovrilo::Big5ToDisplay;
using ovrilo::Big5ToUtf16;
using ovrilo::ConvertToBig5;
using ovrilo::IsLocalCharset;
using ovrilo::Utf16ToBig5;

namespace {

// 中文 in Big5.
const std::string kChineseBig5 = "\xA4\xA4\xA4\xE5";

// Bytes to UTF-16 and back must give the same bytes, whether or not they are proper Big5. A failed
// ASSERT leaves this helper but not the calling test, so loops go on to their next input.
void ExpectRoundTrip(const std::string& bytes)
{
    const Big5Encoding back = Utf16ToBig5(Big5ToUtf16(bytes));
    ASSERT_TRUE(back.ok) << "bad index " << back.badIndex;
    EXPECT_EQ(back.bytes, bytes);
}

TEST(CodePage, KnownCharacters)
{
    EXPECT_EQ(Big5ToUtf16(kChineseBig5), u"中文");
    EXPECT_EQ(Big5ToUtf16("\xA3\xE1"), u"€");
    EXPECT_EQ(Big5ToUtf16("a\r\nb"), u"a\r\nb");
    EXPECT_EQ(Utf16ToBig5(u"中文€ x").bytes, kChineseBig5 + "\xA3\xE1 x");
    // Empty text is a success with no bytes, not an error.
    EXPECT_TRUE(Utf16ToBig5(u"").ok);
}

TEST(CodePage, UndecodableBytesBecomeEscapes)
{
    // FF starts no character; A4 followed by a newline is a cut-off character.
    EXPECT_EQ(Big5ToUtf16("a\xFF"
                          "b"),
              (std::u16string{u'a', char16_t(0xDCFF), u'b'}));
    // A newline cannot be the second byte of a character, so A4 alone becomes an escape, DC00 + A4
    // = DCA4, and the newline survives as itself.
    EXPECT_EQ(Big5ToUtf16("\xA4\n"), (std::u16string{char16_t(0xDCA4), u'\n'}));
    EXPECT_EQ(Big5ToUtf16("\xA4"), (std::u16string{char16_t(0xDCA4)}));
    // The display form cannot be turned back: FF and the cut-off A4 both become U+FFFD, so it must
    // not be used for text that is to be stored again.
    EXPECT_EQ(Big5ToDisplay("a\xFF\xA4"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(Big5ToDisplay(kChineseBig5), u"中文");
}

TEST(CodePage, DuplicateCodesStayExact)
{
    // A2CC and A451 both mean 十; only A451 comes back from the character, so the
    // lossless form keeps A2CC as its two bytes, while the display shows the character.
    EXPECT_EQ(Big5ToUtf16("\xA4\x51"), u"十");
    EXPECT_EQ(Big5ToDisplay("\xA2\xCC"), u"十");
    ExpectRoundTrip("\xA2\xCC\xA4\x51\xF9\xF9");
}

TEST(CodePage, EveryByteRoundTripsAloneAndAmongCharacters)
{
    // The counter is an int because an unsigned char could never reach 256, and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string one(1, static_cast<char>(b));
        ExpectRoundTrip(one);
        // A lead byte in the middle shifts the reading of what follows. With A4 the second half is
        // read as A4A4, A4A4 and a lone E5, and the nine bytes must still come back.
        ExpectRoundTrip(kChineseBig5 + one + kChineseBig5);
        ExpectRoundTrip(one + "A" + one + one + "\xA3\xE1" + one);
    }
}

TEST(CodePage, EveryBytePairRoundTrips)
{
    std::string all;
    for (int lead = 0; lead < 256; ++lead)
        for (int trail = 0; trail < 256; ++trail) {
            all.push_back(static_cast<char>(lead));
            all.push_back(static_cast<char>(trail));
            // Tests just the newest pair; converting the whole growing string at each step would
            // take quadratic time.
            ExpectRoundTrip(all.substr(all.size() - 2));
        }
    // All 65,536 pairs in one string of 131,072 bytes, which also tests the places where pairs
    // meet.
    ExpectRoundTrip(all);
}

TEST(CodePage, RandomBytesRoundTrip)
{
    // The seed is fixed so that a failing input turns up again on the next run.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 64);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        // The length is drawn once, before the loop starts, and may be 0, so empty input is
        // covered too.
        for (int n = length(random); n > 0; --n) bytes.push_back(static_cast<char>(byte(random)));
        ExpectRoundTrip(bytes);
    }
}

TEST(CodePage, CharacterBig5CannotHoldFails)
{
    const Big5Encoding emoji = Utf16ToBig5(u"ab中😀c");
    EXPECT_FALSE(emoji.ok);
    // The index counts UTF-16 units from 0: a, b and 中 take 0 to 2, and the emoji's surrogate pair
    // starts at 3.
    EXPECT_EQ(emoji.badIndex, 3u);
    const Big5Encoding korean = Utf16ToBig5(u"x한");
    EXPECT_FALSE(korean.ok);
    EXPECT_EQ(korean.badIndex, 1u);
    // A lone high surrogate is no character either.
    const Big5Encoding lone = Utf16ToBig5(std::u16string{u'a', char16_t(0xD800)});
    EXPECT_FALSE(lone.ok);
    EXPECT_EQ(lone.badIndex, 1u);
}

TEST(CodePage, LowEscapesGiveTheirByte)
{
    // DC41 is an escape that decoding would not make, since 41 is plain "A", but encoding still
    // takes it and gives the low byte.
    const Big5Encoding e = Utf16ToBig5(std::u16string{char16_t(0xDC41), char16_t(0xDCFF)});
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.bytes, "A\xFF");
}

TEST(CodePage, LocalCharsetNames)
{
    for (const char* name : {"big5", "BIG5", "Big5", "big-5", "CP950", "ms950", "Big5-HKSCS",
                             "big5hkscs", "windows-950", "x-big5"})
        EXPECT_TRUE(IsLocalCharset(name)) << name;
    // "big" and "big55" guard against matching by prefix.
    for (const char* name : {"", "utf-8", "gb2312", "big", "big55", "iso-8859-1"})
        EXPECT_FALSE(IsLocalCharset(name)) << name;
}

TEST(CodePage, ConvertForeignCharsets)
{
    EXPECT_EQ(ConvertToBig5("\xE4\xB8\xAD\xE6\x96\x87", "UTF-8"), kChineseBig5);
    EXPECT_EQ(ConvertToBig5("\xE4\xB8\xAD\xE6\x96\x87", "utf-8"), kChineseBig5);
    EXPECT_EQ(ConvertToBig5("\xD6\xD0\xCE\xC4", "gb2312"), kChineseBig5);
    EXPECT_EQ(ConvertToBig5("\x92\x86\x95\xB6", "Shift_JIS"), kChineseBig5);
    // é has no Big5 code; the letters around it stay.
    EXPECT_EQ(ConvertToBig5("caf\xE9!", "ISO-8859-1"), "caf?!");
    // One "?" for an emoji, one for each byte that is no UTF-8, one for a cut-off tail.
    EXPECT_EQ(ConvertToBig5("a\xF0\x9F\x98\x80"
                            "b",
                            "UTF-8"),
              "a?b");
    EXPECT_EQ(ConvertToBig5("a\xFF\xFE"
                            "b",
                            "UTF-8"),
              "a??b");
    // E4 B8 lacks its third byte. Each of the two bytes left over gives its own question mark.
    EXPECT_EQ(ConvertToBig5("a\xE4\xB8", "UTF-8"), "a??");
    EXPECT_EQ(ConvertToBig5("", "UTF-8"), "");
}

TEST(CodePage, ConvertLongTextAcrossChunks)
{
    // Both texts grow together: each round adds four bytes of UTF-8 and three of Big5, so the
    // output is long as well and differs in length from the input.
    std::string utf8, big5;
    for (int i = 0; i < 5000; ++i) {
        utf8 +=
            "\xE4\xB8\xAD"
            "a";
        big5 +=
            "\xA4\xA4"
            "a";
    }
    EXPECT_EQ(ConvertToBig5(utf8, "UTF-8"), big5);
}

TEST(CodePage, LocalCharsetKeepsBytes)
{
    // FF is no Big5 character, yet it stays and does not become "?": text already in the local
    // charset is passed through unconverted.
    EXPECT_EQ(ConvertToBig5("\xA4\xA4\xFF", "big5"), "\xA4\xA4\xFF");
}

TEST(CodePage, UnknownOrHostileCharsetNames)
{
    EXPECT_EQ(ConvertToBig5("x", "no-such-charset"), std::nullopt);
    EXPECT_EQ(ConvertToBig5("x", ""), std::nullopt);
    // In iconv, a suffix after "//" changes how errors are handled. A name out of a message must
    // not be able to do that, so it is refused, as are blanks and overlong names.
    EXPECT_EQ(ConvertToBig5("x", "UTF-8//IGNORE"), std::nullopt);
    EXPECT_EQ(ConvertToBig5("x", "UTF 8"), std::nullopt);
    EXPECT_EQ(ConvertToBig5("x", std::string(1000, 'a')), std::nullopt);
    // Many different names, known and unknown, in turn: the converter cache stays sound.
    for (int round = 0; round < 3; ++round)
        for (const char* name : {"UTF-8", "GBK", "x1", "ISO-8859-2", "x2", "BIG5-HKSCS", "x3",
                                 "UTF-16LE", "x4", "GB18030", "x5", "EUC-JP", "x6"}) {
            const auto r = ConvertToBig5("A", name);
            // The unknown names are those that start with a small "x"; a known name added to the
            // list must not start with it. Three rounds make each name come up again after the
            // others.
            if (name[0] == 'x')
                EXPECT_EQ(r, std::nullopt) << name;
            else if (std::string(name) == "UTF-16LE")
                EXPECT_EQ(r, "?") << name;  // half a character
            else
                EXPECT_EQ(r, "A") << name;
        }
}

}  // namespace
