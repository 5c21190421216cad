// SPDX-License-Identifier: GPL-3.0-or-later
// The charset raw header text is read in when its bytes say nothing: the one the user's
// locale writes old mail in, and what DecodeHeaderText makes of such text under it.

#include "core/FallbackCharset.h"

#include "core/HeaderText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using ovrilo::DecodeHeaderText;

namespace {

using ovrilo::CharsetLocale;
using ovrilo::FallbackCharsetFor;

struct LocaleCase {
    const char* name;
    CharsetLocale env;  // LC_ALL, LC_CTYPE, LANG
    const char* charset;
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

const LocaleCase kLocales[] = {
    // Where the program was always at home, and where no language was chosen: Big5.
    {"TraditionalChinese", {"", "", "zh_TW.UTF-8"}, "big5"},
    {"HongKong", {"", "", "zh_HK.UTF-8"}, "big5"},
    {"Macau", {"", "", "zh_MO"}, "big5"},
    {"ChineseWithoutTerritory", {"", "", "zh"}, "big5"},
    {"CLocale", {"", "", "C"}, "big5"},
    {"CUtf8", {"", "", "C.UTF-8"}, "big5"},
    {"Posix", {"POSIX", "", ""}, "big5"},
    {"NothingSet", {"", "", ""}, "big5"},
    {"SimplifiedChinese", {"", "", "zh_CN.UTF-8"}, "gb18030"},
    {"Singapore", {"", "", "zh_SG.GBK"}, "gb18030"},
    {"Japanese", {"", "", "ja_JP.UTF-8"}, "shift_jis"},
    {"Korean", {"", "", "ko_KR.UTF-8"}, "euc-kr"},
    {"Russian", {"", "", "ru_RU.UTF-8"}, "windows-1251"},
    {"Ukrainian", {"", "", "uk_UA.UTF-8"}, "windows-1251"},
    {"SerbianCyrillic", {"", "", "sr_RS.UTF-8"}, "windows-1251"},
    {"SerbianLatin", {"", "", "sr_RS.UTF-8@latin"}, "windows-1250"},
    {"German", {"", "", "de_DE.UTF-8"}, "windows-1252"},
    {"AmericanEnglish", {"", "", "en_US.UTF-8"}, "windows-1252"},
    {"NorwegianBokmal", {"", "", "nb_NO.UTF-8"}, "windows-1252"},
    {"Czech", {"", "", "cs_CZ.UTF-8"}, "windows-1250"},
    {"Polish", {"", "", "pl_PL.UTF-8"}, "windows-1250"},
    {"Greek", {"", "", "el_GR.UTF-8"}, "windows-1253"},
    {"Turkish", {"", "", "tr_TR.UTF-8"}, "windows-1254"},
    {"Hebrew", {"", "", "he_IL.UTF-8"}, "windows-1255"},
    {"Arabic", {"", "", "ar_EG.UTF-8"}, "windows-1256"},
    {"Persian", {"", "", "fa_IR.UTF-8"}, "windows-1256"},
    {"Lithuanian", {"", "", "lt_LT.UTF-8"}, "windows-1257"},
    {"Thai", {"", "", "th_TH.UTF-8"}, "windows-874"},
    {"Vietnamese", {"", "", "vi_VN.UTF-8"}, "windows-1258"},
    {"UnlistedLanguage", {"", "", "sw_KE.UTF-8"}, "windows-1252"},
    {"UpperCaseLanguage", {"", "", "JA_JP"}, "shift_jis"},
    // Which variable decides: LC_ALL, else LC_CTYPE, else LANG.
    {"LcAllOverLang", {"de_DE.UTF-8", "", "zh_TW.UTF-8"}, "windows-1252"},
    {"LcAllOverLcCtype", {"zh_TW.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8"}, "big5"},
    {"LcCtypeOverLang", {"", "ko_KR.UTF-8", "en_US.UTF-8"}, "euc-kr"},
    {"LcCtypeCOverLang", {"", "C", "ru_RU.UTF-8"}, "big5"},
};

class FallbackByLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(FallbackByLocale, FollowsTheCharacterSetLocale)
{
    EXPECT_EQ(FallbackCharsetFor(GetParam().env), GetParam().charset);
}

INSTANTIATE_TEST_SUITE_P(Locales, FallbackByLocale, testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.name); });

// A raw 8-bit header (no encoded word, not UTF-8) under the user's locale.
struct RawHeaderCase {
    const char* name;
    const char* lang;
    std::string value;
    std::string text;  // UTF-8
};

void PrintTo(const RawHeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

const RawHeaderCase kRawHeaders[] = {
    {"Latin1UnderGerman", "de_DE.UTF-8", "Die Hasen und die Fr\xF6sche",
     "Die Hasen und die Frösche"},
    {"EucKrUnderKorean", "ko_KR.UTF-8", "\xC8\xB8\xC0\xC7 \xBE\xC8\xB3\xBB", "회의 안내"},
    {"ShiftJisUnderJapanese", "ja_JP.UTF-8", "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F", "会議の件"},
    {"Big5UnderTraditionalChinese", "zh_TW.UTF-8", "\xA4\xA4\xA4\xE5 notes", "中文 notes"},
    {"Big5UnderC", "C", "\xA4\xA4\xA4\xE5 notes", "中文 notes"},
    {"GbkUnderSimplifiedChinese", "zh_CN.UTF-8", "\xBB\xE1\xD2\xE9\xCD\xA8\xD6\xAA", "会议通知"},
    {"Windows1251UnderRussian", "ru_RU.UTF-8", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    // Raw UTF-8 stays UTF-8 whatever the locale.
    {"RawUtf8UnderGerman", "de_DE.UTF-8", "caf\xC3\xA9", "café"},
    // A word in a charset nobody knows is read as the raw text around it is.
    {"UnknownCharsetWordUnderGerman", "de_DE.UTF-8", "=?x-unknown?Q?Fr=F6sche?= und",
     "Frösche und"},
    {"EncodedWordsKeepTheirCharset", "de_DE.UTF-8", "=?big5?B?pKSk5Q==?= Fr\xF6sche",
     "中文 Frösche"},
};

class RawHeaderByLocale : public testing::TestWithParam<RawHeaderCase> {};

TEST_P(RawHeaderByLocale, ReadInTheLocalesCharset)
{
    const RawHeaderCase& c = GetParam();
    EXPECT_EQ(DecodeHeaderText(c.value, FallbackCharsetFor({"", "", c.lang})), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, RawHeaderByLocale, testing::ValuesIn(kRawHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// The default is the local code page: what every caller without a session read before.
TEST(LocalFallback, IsTheDefault)
{
    for (const char* value : {"\xA4\xA4\xA4\xE5 notes", "a\xFF", "\xB7\x7C\xC4\xB3 <a@example.tw>"})
        EXPECT_EQ(DecodeHeaderText(value), DecodeHeaderText(value, "big5")) << value;
    EXPECT_EQ(ovrilo::kLocalFallbackCharset, FallbackCharsetFor({}));
}

TEST(FallbackCharsetLabel, TableLabelsThatKeepAscii)
{
    for (const char* label :
         {"big5", "BIG5-HKSCS", "hkscs", "gb18030", "gbk", "Shift_JIS", "euc-kr", "windows-1252",
          "latin1", "koi8-r", "utf-8", " cp1251 ", "x-user-defined", "iso-2022-jp"})
        EXPECT_TRUE(ovrilo::IsFallbackCharsetLabel(label)) << label;
    for (const char* label :
         {"", "x-unknown", "utf-16", "utf-16be", "replacement", "big 5", "UTF-8//IGNORE"})
        EXPECT_FALSE(ovrilo::IsFallbackCharsetLabel(label)) << label;
}

}  // namespace
