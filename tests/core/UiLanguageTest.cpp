// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UiLanguage.h"

#include <gtest/gtest.h>

namespace {

using ovrilo::ChooseUiLanguage;
using ovrilo::LocaleEnvironment;
using ovrilo::UiLanguage;

// One row: the locale variables as a program would find them, and the language they must lead to.
// The environment is passed as a value, so no row touches the variables of the test process.
struct Case {
    const char* name;
    LocaleEnvironment env;
    UiLanguage expected;
};

// The four strings are LANGUAGE, LC_ALL, LC_MESSAGES and LANG, by position: a reordered
// LocaleEnvironment would shift every row. Chinese is also the answer when no language is named;
// other named languages get English. With LANGUAGE "de" under "C.UTF-8" the list is ignored, so
// the result stays Chinese.
const Case kCases[] = {
    {"NothingSet", {}, UiLanguage::Chinese},
    {"TraditionalChinese", {"", "", "", "zh_TW.UTF-8"}, UiLanguage::Chinese},
    {"HongKongBig5", {"", "", "", "zh_HK.Big5"}, UiLanguage::Chinese},
    {"SimplifiedChinese", {"", "", "", "zh_CN.UTF-8"}, UiLanguage::Chinese},
    {"CLocale", {"", "", "", "C"}, UiLanguage::Chinese},
    {"CUtf8", {"", "", "", "C.UTF-8"}, UiLanguage::Chinese},
    {"Posix", {"", "POSIX", "", ""}, UiLanguage::Chinese},
    {"AmericanEnglish", {"", "", "", "en_US.UTF-8"}, UiLanguage::English},
    {"German", {"", "", "", "de_DE.UTF-8"}, UiLanguage::English},
    {"Japanese", {"", "", "", "ja_JP.UTF-8"}, UiLanguage::English},
    // LC_ALL overrides LC_MESSAGES, which overrides LANG.
    {"LcAllOverLang", {"", "zh_TW.UTF-8", "", "en_US.UTF-8"}, UiLanguage::Chinese},
    {"LcAllCOverLang", {"", "C", "", "de_DE.UTF-8"}, UiLanguage::Chinese},
    {"LcMessagesOverLang", {"", "", "de_DE.UTF-8", "zh_TW.UTF-8"}, UiLanguage::English},
    // LANGUAGE ranks first, but only where the locale names a language.
    {"LanguageListFirstWins", {"zh_TW:en", "", "", "en_US.UTF-8"}, UiLanguage::Chinese},
    {"LanguageEnglishUnderChineseLocale", {"en", "", "", "zh_TW.UTF-8"}, UiLanguage::English},
    {"LanguageIgnoredUnderC", {"de", "", "", "C.UTF-8"}, UiLanguage::Chinese},
    {"LanguageEmptyEntriesSkipped", {"::zh", "", "", "en_US.UTF-8"}, UiLanguage::Chinese},
};

class UiLanguageTest : public testing::TestWithParam<Case> {};

TEST_P(UiLanguageTest, FollowsTheLocale)
{
    EXPECT_EQ(ChooseUiLanguage(GetParam().env), GetParam().expected);
}

// Yields names such as Locales/UiLanguageTest.FollowsTheLocale/German, so each row's name must be
// unique and free of blanks and hyphens.
INSTANTIATE_TEST_SUITE_P(Locales, UiLanguageTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
