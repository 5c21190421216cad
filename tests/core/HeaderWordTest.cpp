// Encoded words in raw header values, decoded into the local code page.

#include "core/HeaderWord.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Every byte of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

struct WordCase {
    const char* name;
    std::string value;
    std::string result;
};

// Test listings show the row name, not the bytes of the row.
void PrintTo(const WordCase& c, std::ostream* os)
{
    *os << c.name;
}

const WordCase kWordCases[] = {
    {"NoEncodedWord", "Hello world", "Hello world"},
    {"Base64", "=?big5?B?SGVsbG8=?=", "Hello"},
    {"LeadingSpaceStays", " =?big5?B?SGVsbG8=?=", " Hello"},
    {"TextAroundStays", "Re: =?big5?B?SGk=?= (fw)", "Re: Hi (fw)"},
    {"QWithUnderscoreAndEscape", "=?big5?Q?a_b=41?=", "a bA"},
    {"QBig5Bytes", "=?big5?Q?=A4=A4?=", "\xA4\xA4"},
    {"QLowerCaseHex", "=?big5?Q?=4A=4b?=", "JK"},
    {"LowerCaseLetterB", "=?big5?b?SGk=?=", "Hi"},
    {"Base64UnpaddedShort", "=?big5?B?SGk?=", "Hi"},
    {"Base64UnpaddedTail", "=?big5?B?SGVsbG?=", "Hell"},
    {"Base64NulByte", "=?big5?B?AA==?=", Bytes("\0")},
    {"Base64ExtraPads", "=?big5?B?QUJD====?=", "ABC"},
    {"NoClosing", "=?big5?B?SGk=", "=?big5?B?SGk="},
    // The "?" '"' "?=" split keeps the compiler from reading a trigraph.
    {"NothingAfterCharset",
     "=?big5?"
     "?=",
     "=?big5?"
     "?="},
    {"EmptyText", "=?big5?B?=", "=?big5?B?="},
    {"LetterNotFollowedByQuestionMark", "=?big5?BSGVs?=", "=?big5?BSGVs?="},
    {"TwoBase64Words", "=?big5?B?SGk=?= =?big5?B?SGk=?=", "HiHi"},
    {"TwoQWords", "=?big5?Q?a?= =?big5?Q?b?=", "ab"},
    {"Utf8Base64", "=?utf-8?B?5Lit5paH?=", "\xA4\xA4\xA4\xE5"},
    {"Utf8QThenText", "=?UTF-8?Q?=E4=B8=AD?= x", "\xA4\xA4 x"},
    // Beyond the table: the edges that matter.
    {"Empty", "", ""},
    {"LowerCaseQ", "=?big5?q?a_b?=", "a b"},
    {"QEqualsWithoutHexStays", "=?big5?Q?a=zz=4?=", "a=zz=4"},
    {"Base64IgnoresBytesOutsideAlphabet", "=?big5?B?SG!k*=?=", "Hi"},
    {"Base64PaddedPieces", "=?big5?B?SGk=SGk=?=", "HiHi"},
    {"WordsJoinedAcrossFolding", "=?utf-8?B?5Lit?=\r\n =?utf-8?B?5paH?=", "\xA4\xA4\xA4\xE5"},
    {"TabsBetweenWords", "=?big5?Q?a?=\t \t=?big5?Q?b?=", "ab"},
    {"AdjacentWordsWithoutSpace", "=?big5?Q?a?==?big5?Q?b?=", "ab"},
    {"TextBetweenWordsStays", "=?big5?Q?a?= - =?big5?Q?b?=", "a - b"},
    {"SpaceBeforeAndAfterStays", " =?big5?Q?a?= ", " a "},
    {"FoldingInsideWordIsNotAWord", "=?utf-8?B?5Lit\r\n 5paH?=", "=?utf-8?B?5Lit\r\n 5paH?="},
    {"QuestionMarkInTextIsNotAWord", "=?big5?Q?a?b?=", "=?big5?Q?a?b?="},
    {"UnknownLetterIsNotAWord", "=?big5?X?abc?=", "=?big5?X?abc?="},
    {"UnclosedMarkerInText", "price =? and more", "price =? and more"},
    {"UnclosedMarkerBeforeWord", "a =? b =?big5?Q?c?=", "a =? b c"},
    {"MarkerRightBeforeWord", "=?=?big5?Q?c?=", "=?c"},
    {"BadWordThenGoodWord", "=?big5?B?SGk= =?big5?Q?x?=", "=?big5?B?SGk= x"},
    {"LanguageSuffix", "=?utf-8*zh-TW?B?5Lit?=", "\xA4\xA4"},
    {"OnlyLanguage", "=?*en?Q?a?=", "=?*en?Q?a?="},
    {"SlashInCharsetIsNotAWord", "=?UTF-8//IGNORE?Q?a?=", "=?UTF-8//IGNORE?Q?a?="},
    {"Latin1BecomesQuestionMark", "=?ISO-8859-1?Q?caf=E9?=", "caf?"},
    {"GbkConverted", "=?GB2312?B?1tDOxA==?=", "\xA4\xA4\xA4\xE5"},
    {"EmojiBecomesQuestionMark", "=?utf-8?B?8J+YgA==?=", "?"},
    {"UnknownCharsetKeepsBytes", "=?x-unknown?Q?=A4=A4=FF?=", "\xA4\xA4\xFF"},
    {"Big5AliasKeepsBytes", "=?Big5-HKSCS?Q?=88=62?=", "\x88\x62"},
    {"RawBytesAroundStay", "\xA4\xA4 =?big5?Q?x?= \xFF", "\xA4\xA4 x \xFF"},
};

class DecodeHeaderWordTable : public testing::TestWithParam<WordCase> {};

TEST_P(DecodeHeaderWordTable, Result)
{
    EXPECT_EQ(DecodeHeaderWord(GetParam().value), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Values, DecodeHeaderWordTable, testing::ValuesIn(kWordCases),
                         [](const testing::TestParamInfo<WordCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DecodeHeaderWord, KeepsAtMost999BytesAfterLastWord)
{
    const std::string tail(1200, 't');
    EXPECT_EQ(DecodeHeaderWord("a =?big5?Q?x?=" + tail), "a x" + std::string(999, 't'));
    // The text between words is not cut, only what follows the last one.
    EXPECT_EQ(DecodeHeaderWord("=?big5?Q?x?=" + tail + "=?big5?Q?y?=z"), "x" + tail + "yz");
    // Without any encoded word nothing is cut.
    EXPECT_EQ(DecodeHeaderWord(tail), tail);
}

TEST(DecodeHeaderWord, NeverReadsPastTheValue)
{
    // Each prefix of a valid value ends inside the word; none may read on. The copy
    // in a string of its own lets the address checker see an overrun.
    const std::string full = "=?utf-8?Q?=E4=B8=AD?= =?big5?B?SGk=?=";
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::string prefix = full.substr(0, n);
        const std::string result = DecodeHeaderWord(std::string_view(prefix.data(), n));
        if (n < 21) {
            EXPECT_EQ(result, prefix) << n;
        }
    }
    EXPECT_EQ(DecodeHeaderWord(full), "\xA4\xA4Hi");
}

TEST(DecodeHeaderWord, SameBytesUnderAnyLocalName)
{
    for (const char* charset : {"big5", "BIG5", "cp950", "x-unknown"})
        EXPECT_EQ(DecodeHeaderWord(std::string("=?") + charset + "?B?pKSk5Q==?="),
                  "\xA4\xA4\xA4\xE5")
            << charset;
}

}  // namespace
