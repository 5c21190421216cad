// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FallbackCharset.h"

#include "core/CharsetLabel.h"
#include "core/CodePage.h"

#include <array>
#include <cstdlib>

namespace ovrilo {

namespace {

// Picks the charset for undeclared mail bytes from the locale's language. CharsetLocaleOfProcess
// copies the environment into a CharsetLocale; FallbackCharsetFor takes the first of its values
// that is not empty, cuts it into language, territory and modifier, and tries the special cases
// before the table. IsFallbackCharsetLabel stands apart from that path and judges a label by the
// converter ResolveCharset finds for it. The views FallbackCharsetFor returns point at constants,
// so they outlive the locale passed in.
struct LanguageCharset {
    std::string_view language;
    std::string_view charset;
};

// Languages whose old mail comes in another charset than windows-1252.
constexpr std::array<LanguageCharset, 37> kLanguageCharsets = {{
    {"ja", "shift_jis"},    {"ko", "euc-kr"},        {"ru", "windows-1251"},
    {"uk", "windows-1251"}, {"bg", "windows-1251"},  {"be", "windows-1251"},
    {"sr", "windows-1251"}, {"mk", "windows-1251"},  {"kk", "windows-1251"},
    {"ky", "windows-1251"}, {"mn", "windows-1251"},  {"tg", "windows-1251"},
    {"tt", "windows-1251"}, {"ba", "windows-1251"},  {"cs", "windows-1250"},
    {"pl", "windows-1250"}, {"hu", "windows-1250"},  {"sk", "windows-1250"},
    {"sl", "windows-1250"}, {"hr", "windows-1250"},  {"ro", "windows-1250"},
    {"bs", "windows-1250"}, {"hsb", "windows-1250"}, {"dsb", "windows-1250"},
    {"el", "windows-1253"}, {"tr", "windows-1254"},  {"az", "windows-1254"},
    {"he", "windows-1255"}, {"yi", "windows-1255"},  {"ar", "windows-1256"},
    {"fa", "windows-1256"}, {"ur", "windows-1256"},  {"lt", "windows-1257"},
    {"lv", "windows-1257"}, {"et", "windows-1257"},  {"th", "windows-874"},
    {"vi", "windows-1258"},
}};

constexpr std::string_view kGbCharset = "gb18030";
constexpr std::string_view kWesternCharset = "windows-1252";
constexpr std::string_view kCentralEuropeanCharset = "windows-1250";

// Lowers ASCII letters only, so the process's own locale cannot change how a tag such as "TR"
// compares with the table.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "C", "POSIX" and their variants ("C.UTF-8", "C.utf8") name no language.
bool NamesNoLanguage(std::string_view locale)
{
    if (locale.empty() || locale == "POSIX") return true;
    return locale == "C" || locale.starts_with("C.") || locale.starts_with("C@");
}

}  // namespace

std::string_view FallbackCharsetFor(const CharsetLocale& env)
{
    // An empty value counts as unset and falls through: with LC_ALL and LC_CTYPE empty,
    // LANG=ru_RU.UTF-8 decides.
    std::string_view locale = env.lcAll;
    if (locale.empty()) locale = env.lcCtype;
    if (locale.empty()) locale = env.lang;
    // Must come before the split: "C.UTF-8" would be cut to the language "c" and end up at
    // windows-1252.
    if (NamesNoLanguage(locale)) return kLocalFallbackCharset;

    // language[_territory][.codeset][@modifier]; "-" as some write it instead of "_".
    const size_t languageEnd = locale.find_first_of("_-.@");
    // "sr_RS.UTF-8@latin" gives language "sr", territory "rs" and modifier "latin". Without a
    // separator languageEnd is npos and the whole text is the language.
    const std::string language = Lower(locale.substr(0, languageEnd));
    std::string territory;
    // After "." or "@" no territory follows, so "zh.UTF-8" leaves it empty and counts as a plain
    // "zh".
    if (languageEnd != std::string_view::npos &&
        (locale[languageEnd] == '_' || locale[languageEnd] == '-')) {
        const std::string_view rest = locale.substr(languageEnd + 1);
        territory = Lower(rest.substr(0, rest.find_first_of(".@")));
    }
    const size_t at = locale.find('@');
    const std::string modifier = at == std::string_view::npos ? "" : Lower(locale.substr(at + 1));

    if (language == "zh") {
        // Traditional characters; a plain "zh" is taken for the program's own users.
        if (territory.empty() || territory == "tw" || territory == "hk" || territory == "mo")
            return kLocalFallbackCharset;
        return kGbCharset;
    }
    // Serbian in Latin letters is written in the Central European charset.
    if (language == "sr" && modifier == "latin") return kCentralEuropeanCharset;
    // The whole language must match. Serbian gets here only without "@latin" and finds
    // windows-1251.
    for (const LanguageCharset& row : kLanguageCharsets)
        if (row.language == language) return row.charset;
    return kWesternCharset;
}

CharsetLocale CharsetLocaleOfProcess()
{
    auto env = [](const char* name) {
        // getenv() returns null for an unset variable, from which no std::string may be built.
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    };
    return {env("LC_ALL"), env("LC_CTYPE"), env("LANG")};
}

bool IsFallbackCharsetLabel(std::string_view label)
{
    // Answered before ResolveCharset is asked, so its result plays no part for these labels.
    if (IsHkscsCharset(label)) return true;
    const CharsetConverter converter = ResolveCharset(label);
    switch (converter.kind) {
        case CharsetConverter::Kind::Local:
        case CharsetConverter::Kind::Hz:
            return true;
        case CharsetConverter::Kind::Iconv:
            // Two bytes a character, ASCII included.
            return !converter.name.starts_with("UTF-16");
        case CharsetConverter::Kind::Undecodable:
        case CharsetConverter::Kind::Unknown:
            return false;
    }
    return false;
}

}  // namespace ovrilo
