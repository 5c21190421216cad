// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which language the program's own texts are shown in, from the locale the user chose.

#include <string>

namespace ovrilo {

// Every text of the program is looked up under this one context of the translation: a
// text means the same wherever it stands.
inline constexpr const char* kTranslationContext = "Ovrilo";

enum class UiLanguage {
    Chinese,  // the program's own Traditional Chinese texts, unchanged
    English,
};

// The environment variables that choose the language of messages, as POSIX and GNU
// gettext read them; an unset variable is empty.
struct LocaleEnvironment {
    std::string language;    // LANGUAGE: a ":"-separated list of preferences
    std::string lcAll;       // LC_ALL
    std::string lcMessages;  // LC_MESSAGES
    std::string lang;        // LANG
};

// Chinese under a Chinese locale and where no language was chosen at all ("C",
// "POSIX", nothing set), since those are the texts the program was written in; English
// under every other language, the one such a user is likeliest to read. LANGUAGE
// ranks above the locale but, as in gettext, counts only when the locale is not "C".
UiLanguage ChooseUiLanguage(const LocaleEnvironment& env);

}  // namespace ovrilo
