// SPDX-License-Identifier: GPL-3.0-or-later
// Header values decoded to Unicode, as every row, tooltip and preview shows them.

#include "core/HeaderText.h"

#include "core/CodePage.h"
#include "core/HeaderWord.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using ovrilo::DecodeHeaderText;

namespace {

struct TextCase {
    const char* name;
    std::string value;
    std::string text;  // UTF-8
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

const TextCase kTextCases[] = {
    {"PlainAscii", "Hello world", "Hello world"},
    {"Big5Word", "=?big5?B?pKSk5Q==?=", "中文"},
    {"Utf8Word", "=?utf-8?B?5Lit5paH?= x", "中文 x"},
    {"KoreanSender", "=?ks_c_5601-1987?B?sei5zrz2ICjR0drC4qop?= <kim@example.kr>",
     "김민수 (金敏洙) <kim@example.kr>"},
    {"KoreanUtf8", "=?UTF-8?B?6rmA66+87IiY?= <kim@example.kr>", "김민수 <kim@example.kr>"},
    {"JapaneseIso2022", "=?ISO-2022-JP?B?GyRCRDkkJDdvTD4lRiU5JUgbKEI=?=", "長い件名テスト"},
    {"JapaneseShiftJis", "=?shift_jis?B?jlKTY5G+mFk=?= <yamada@example.jp>",
     "山田太郎 <yamada@example.jp>"},
    {"Emoji", "=?utf-8?B?8J+YgA==?= hi", "😀 hi"},
    {"Latin1Word", "=?ISO-8859-1?Q?caf=E9?=", "café"},
    // Two words that each end in Base64 pad: both are read.
    {"AdjacentPaddedWords", "=?utf-8?B?QWI=?= =?utf-8?B?Q2Q=?=", "AbCd"},
    {"AdjacentPaddedBig5Words", "=?big5?B?pKQ=?=\r\n =?big5?B?pOU=?=.pdf", "中文.pdf"},
    {"CharacterCutAcrossWords", "=?utf-8?B?5Lit5g==?= =?utf-8?q?=96=87?=", "中文"},
    {"RawBig5", "\xA4\xA4\xA4\xE5 notes", "中文 notes"},
    {"RawBig5BadByte", "a\xFF", "a\xEF\xBF\xBD"},
    {"RawUtf8", "caf\xC3\xA9 \xF0\x9F\x98\x80!", "café 😀!"},
    {"RawUtf8AroundWord", "\xE4\xB8\xAD =?big5?Q?=A4=E5?= \xE6\x96\x87", "中 文 文"},
    {"RawBig5AroundUtf8Word", "\xA4\xA4 =?utf-8?Q?=E6=96=87?=", "中 文"},
    // The unescaped byte belongs to the word and is read once, as Latin-1.
    {"RawByteInsideQWord", "=?iso-8859-1?Q?J\xFCrgen?= <j@example.de>", "Jürgen <j@example.de>"},
    {"UnknownCharsetReadAsBig5", "=?x-unknown?Q?=A4=A4?=", "中"},
    {"UnknownCharsetUtf8Bytes", "=?x-unknown?Q?=E4=B8=AD?=", "中"},
    {"BadUtf8InWord", "=?utf-8?Q?a=FFb?=",
     "a\xEF\xBF\xBD"
     "b"},
    {"NotAWordStays", "price =? and =?big5?X?abc?=", "price =? and =?big5?X?abc?="},
    {"Empty", "", ""},
};

class DecodeHeaderTextTable : public testing::TestWithParam<TextCase> {};

TEST_P(DecodeHeaderTextTable, Text)
{
    EXPECT_EQ(DecodeHeaderText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, DecodeHeaderTextTable, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.name);
                         });

// Whatever Big5 can hold reads on screen exactly as the Big5 rows always showed it: the
// worked examples of the encoded-word decoder and the values mailers send most.
class SameAsBig5Rows : public testing::TestWithParam<const char*> {};

TEST_P(SameAsBig5Rows, OnScreen)
{
    const std::string value = GetParam();
    EXPECT_EQ(DecodeHeaderText(value), ovrilo::Big5ToUtf8(DecodeHeaderWord(value)));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SameAsBig5Rows,
    testing::Values(
        "Hello world", "=?big5?B?SGVsbG8=?=", " =?big5?B?SGVsbG8=?=", "Re: =?big5?B?SGk=?= (fw)",
        "=?big5?Q?a_b=41?=", "=?big5?Q?=A4=A4?=", "=?big5?Q?=4A=4b?=", "=?big5?b?SGk=?=",
        "=?big5?B?SGk?=", "=?big5?B?SGVsbG?=", "=?big5?B?QUJD====?=", "=?big5?B?SGk=",
        "=?big5?"
        "?=",
        "=?big5?B?=", "=?big5?BSGVs?=", "=?big5?B?SGk=?= =?big5?B?SGk=?=",
        "=?big5?Q?a?= =?big5?Q?b?=", "=?GB2312?B?1tDOxA==?=", "=?utf-8?B?5Lit5paH?= <a@example.tw>",
        "\xB7\x7C\xC4\xB3 <a@example.tw>", "\xE6\x9C\x83\xE8\xAD\xB0 notes",
        "=?Big5-HKSCS?Q?=A4=A4?=", "=?hz-gb-2312?Q?a~~b~{VP~}c?=", "\xA4\xA4 =?big5?Q?x?= \xFF"));

// Cantonese written with Hong Kong's characters (哋 and 咗 are not in the local table):
// read through the HKSCS table, while the local code page and DecodeHeaderWord keep
// such bytes as they are.
TEST(DecodeHeaderText, Big5HkscsThroughItsOwnTable)
{
    const std::string hkscs = "\xA7\xDA\x92\x5D\xA4\xB5\xA4\xE9\xA5\x68\x9D\xF7\xB6\xBC\xAF\xF9";
    EXPECT_EQ(DecodeHeaderText("=?big5-hkscs?B?p9qSXaS1pOmlaJ33tryv+Q==?="), "我哋今日去咗飲茶");
    EXPECT_EQ(DecodeHeaderText("=?HKSCS?B?p9qSXaS1pOmlaJ33tryv+Q==?="), "我哋今日去咗飲茶");
    EXPECT_EQ(DecodeHeaderWord("=?big5-hkscs?B?p9qSXaS1pOmlaJ33tryv+Q==?="), hkscs);
    EXPECT_EQ(ovrilo::ConvertToBig5(hkscs, "big5-hkscs"), hkscs);
    // A Big5 word next to an HKSCS one is read in its own table, not joined to the other.
    EXPECT_EQ(DecodeHeaderText("=?big5?B?pKQ=?= =?big5-hkscs?B?kl0=?="), "中哋");
    // Raw header text in HKSCS under an account's charset=big5-hkscs.
    EXPECT_EQ(DecodeHeaderText(hkscs, "big5-hkscs"), "我哋今日去咗飲茶");
}

TEST(DecodeHeaderText, KeepsAtMost999BytesAfterLastWord)
{
    const std::string tail(1200, 't');
    EXPECT_EQ(DecodeHeaderText("a =?big5?Q?x?=" + tail), "a x" + std::string(999, 't'));
    EXPECT_EQ(DecodeHeaderText(tail), tail);
    // A UTF-8 character at the cut is left out whole.
    EXPECT_EQ(DecodeHeaderText("=?big5?Q?x?=" + std::string(998, 't') + "\xE4\xB8\xAD"),
              "x" + std::string(998, 't'));
}

TEST(DecodeHeaderText, NeverReadsPastTheValue)
{
    const std::string full = "=?utf-8?B?5Lit?= =?iso-8859-1?Q?J\xFCrgen?= \xA4\xA4";
    for (size_t n = 0; n <= full.size(); ++n) {
        // A copy of exactly n bytes, so that a read past the end is a sanitizer error.
        const std::string prefix = full.substr(0, n);
        DecodeHeaderText(prefix);
    }
    EXPECT_EQ(DecodeHeaderText(full), "中Jürgen 中");
}

}  // namespace
