// SPDX-License-Identifier: GPL-3.0-or-later
// Encoded words in raw header values, decoded into the local code page.

#include "core/HeaderWord.h"

#include "core/CodePage.h"
#include "tests/core/QEncoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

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
    {"CharsetWithDotAndColon",
     "=?ANSI_X3.4-1968?Q?=D7?= =?iso_8859-1:1987?Q?=D7?=", "\xA1\xD1\xA1\xD1"},
    {"KoreanSenderName", "=?ks_c_5601-1987?B?sei5zrz2ICjR0drC4qop?= <kim@example.kr>",
     "??? (\xAA\xF7\xB1\xD3\xCF\x78) <kim@example.kr>"},
    // Words cut in the middle of a character: joined as bytes when their labels name
    // the same converter, whatever the letters; converted one by one otherwise.
    {"SplitCharacterInBWords", "=?utf-8?B?5Lit5g==?= =?utf-8?B?loc=?=", "\xA4\xA4\xA4\xE5"},
    {"SplitCharacterInQWords",
     "=?UTF-8?Q?=E4=B8=AD=E6?=\r\n =?UTF-8?Q?=96=87?=", "\xA4\xA4\xA4\xE5"},
    {"SplitCharacterBThenQ", "=?utf-8?B?5Lit5g==?= =?utf-8?q?=96=87?=", "\xA4\xA4\xA4\xE5"},
    {"SplitCharacterUnderTwoSpellings", "=?utf8?Q?=E4=B8?= =?UTF-8*zh?Q?=AD?=", "\xA4\xA4"},
    {"SplitCharacterGb2312ThenGbk", "=?gb2312?Q?=D6?= =?GBK?Q?=D0?=", "\xA4\xA4"},
    {"SplitCharacterThreeWords", "=?utf-8?Q?=E4?= =?utf-8?Q?=B8?= =?utf-8?Q?=AD?=", "\xA4\xA4"},
    {"DifferentCharsetsConvertedApart", "=?utf-8?Q?=E4=B8?= =?latin1?Q?=D7?=", "??\xA1\xD1"},
    {"DifferentCharsetsBothWhole", "=?utf-8?Q?=E4=B8=AD?= =?gb2312?Q?=CE=C4?=", "\xA4\xA4\xA4\xE5"},
    {"TextBetweenWordsSeparatesRuns", "=?utf-8?Q?=E4=B8?= x =?utf-8?Q?=AD?=", "?? x ?"},
    {"LocalWordThenForeignWord", "=?big5?Q?=A4?= =?utf-8?Q?=A4?=", "\xA4?"},
    {"UnknownThenSameUnknownKeepBytes", "=?x-a?Q?=A4?= =?X-A?Q?=A4?=", "\xA4\xA4"},
    // Raw 8-bit values: UTF-8 when the whole value is valid UTF-8, else bytes as they are.
    {"RawUtf8", "\xE6\x9C\x83\xE8\xAD\xB0 notes", "\xB7\x7C\xC4\xB3 notes"},
    {"RawUtf8BeyondBig5", "caf\xC3\xA9 \xF0\x9F\x98\x80!", "caf? ?!"},
    {"RawUtf8AroundWord", "\xE4\xB8\xAD =?big5?Q?=A4=E5?= \xE6\x96\x87",
     "\xA4\xA4 \xA4\xE5 \xA4\xE5"},
    {"RawBig5AroundUtf8Word", "\xA4\xA4 =?utf-8?Q?=E6=96=87?=", "\xA4\xA4 \xA4\xE5"},
    {"RawOverlongStays", "a\xC0\xAF \xE0\x80\xAF", "a\xC0\xAF \xE0\x80\xAF"},
    {"RawSurrogateStays", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"RawBeyondUnicodeStays", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
    {"RawCutOffUtf8Stays", "\xE4\xB8\xAD\xE6\x96", "\xE4\xB8\xAD\xE6\x96"},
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
    // Raw UTF-8 is cut before the character that would not fit whole.
    EXPECT_EQ(DecodeHeaderWord("=?big5?Q?x?=" + std::string(998, 't') + "\xE4\xB8\xAD"),
              "x" + std::string(998, 't'));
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

std::string Utf8(char16_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// Whether the C library's strict UTF-8 decoder takes the bytes: a judge independent of
// the decoder's own check.
class Utf8Judge {
public:
    Utf8Judge() : cd_(iconv_open("UTF-32LE", "UTF-8")) {}
    ~Utf8Judge() { iconv_close(cd_); }
    Utf8Judge(const Utf8Judge&) = delete;
    Utf8Judge& operator=(const Utf8Judge&) = delete;
    bool Valid(const std::string& s)
    {
        std::vector<char> out(s.size() * 4 + 4);
        char* ip = const_cast<char*>(s.data());
        size_t il = s.size();
        char* op = out.data();
        size_t ol = out.size();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return iconv(cd_, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    }

private:
    iconv_t cd_;
};

// The 5,401 common characters of Big5, A440 to C67E.
std::vector<std::string> CommonBig5Characters()
{
    std::vector<std::string> chars;
    for (int lead = 0xA4; lead <= 0xC6; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail > 0x7E && trail < 0xA1) continue;
            if (lead == 0xC6 && trail > 0x7E) break;
            chars.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    return chars;
}

// Raw Big5 values are shown as they are unless the whole value is valid UTF-8. How often
// Big5 text passes for UTF-8 decides whether that rule is safe; the figures are printed.
TEST(DecodeHeaderWord, RawBig5RarelyPassesForUtf8)
{
    const std::vector<std::string> common = CommonBig5Characters();
    ASSERT_EQ(common.size(), 5401u);
    Utf8Judge judge;

    size_t pairs = 0, pairsTaken = 0;
    std::string value;
    for (const std::string& a : common)
        for (const std::string& b : common) {
            value = a;
            value += b;
            ++pairs;
            if (DecodeHeaderWord(value) == value) continue;
            ++pairsTaken;
            ASSERT_TRUE(judge.Valid(value)) << "changed although not UTF-8: " << QEncoded(value);
        }

    // Subjects as people write them: 2 to 30 characters of common Big5 text mixed with
    // ASCII words, digits and blanks.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<size_t> pick(0, common.size() - 1);
    std::uniform_int_distribution<int> length(2, 30);
    std::uniform_int_distribution<int> kind(0, 9);
    const char* const ascii[] = {" ", "Re: ", "2026", "-", " (fw) ", "OK", "!", "12/16"};
    std::uniform_int_distribution<size_t> pickAscii(0, std::size(ascii) - 1);
    constexpr size_t kSubjects = 20000;
    size_t subjectsTaken = 0;
    for (size_t i = 0; i < kSubjects; ++i) {
        std::string subject;
        for (int n = length(random); n > 0; --n)
            subject +=
                kind(random) < 8 ? common[pick(random)] : std::string(ascii[pickAscii(random)]);
        const std::string shown = DecodeHeaderWord(subject);
        if (shown == subject) continue;
        ++subjectsTaken;
        ASSERT_TRUE(judge.Valid(subject)) << "changed although not UTF-8: " << QEncoded(subject);
    }

    std::printf("Big5 character pairs taken for UTF-8: %zu of %zu (%.4f%%)\n", pairsTaken, pairs,
                100.0 * pairsTaken / pairs);
    std::printf("Generated Big5 subjects taken for UTF-8: %zu of %zu\n", subjectsTaken, kSubjects);
    RecordProperty("big5_pairs_taken_for_utf8", std::to_string(pairsTaken));
    RecordProperty("big5_subjects_taken_for_utf8", std::to_string(subjectsTaken));
    // Negligible: well under one pair in a thousand.
    EXPECT_LT(pairsTaken * 1000, pairs);
    EXPECT_LT(subjectsTaken * 1000, kSubjects);
}

// A character CP950 holds never becomes "?" on its way from UTF-8, in an encoded word or
// as raw UTF-8.
TEST(DecodeHeaderWord, EveryCp950CharacterSurvivesUtf8)
{
    std::vector<std::string> lost;
    size_t characters = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail > 0x7E && trail < 0xA1) continue;
            const std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string character = ovrilo::Big5ToDisplay(code);
            if (character.size() != 1 || character[0] == u'\uFFFD') continue;
            ++characters;
            const std::string utf8 = Utf8(character[0]);
            if (ovrilo::Big5ToDisplay(DecodeHeaderWord("=?utf-8?Q?" + QEncoded(utf8) + "?=")) !=
                    character ||
                ovrilo::Big5ToDisplay(DecodeHeaderWord(utf8)) != character)
                lost.push_back(QEncoded(code));
        }
    EXPECT_GT(characters, 13000u);
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first " << lost.front();
}

}  // namespace
