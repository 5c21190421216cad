// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UiLanguage.h"

#include <string_view>

namespace ovrilo {

namespace {

// "C", "POSIX" and their variants ("C.UTF-8", "C.utf8") name no language.
bool NamesNoLanguage(std::string_view locale)
{
    if (locale.empty() || locale == "POSIX") return true;
    return locale == "C" || locale.starts_with("C.") || locale.starts_with("C@");
}

UiLanguage ForLocaleName(std::string_view name)
{
    return name.starts_with("zh") ? UiLanguage::Chinese : UiLanguage::English;
}

}  // namespace

UiLanguage ChooseUiLanguage(const LocaleEnvironment& env)
{
    std::string_view locale = env.lcAll;
    if (locale.empty()) locale = env.lcMessages;
    if (locale.empty()) locale = env.lang;
    if (NamesNoLanguage(locale)) return UiLanguage::Chinese;
    // The first preference of LANGUAGE that names anything; "zh_TW:en" is Chinese.
    std::string_view list = env.language;
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view first = list.substr(0, colon);
        if (!first.empty())
            return NamesNoLanguage(first) ? UiLanguage::Chinese : ForLocaleName(first);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return ForLocaleName(locale);
}

}  // namespace ovrilo
