// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The charset that raw 8-bit header text and undeclared text are read in when the bytes
// say nothing themselves: the one the user's language writes old mail in, as mail
// programs choose it, or the one an account's charset= option names.

#include <string>
#include <string_view>

namespace ovrilo {

// The local code page (CodePage.h): what such text was read in before the language
// counted, and still is under Traditional Chinese and where no language was chosen.
inline constexpr std::string_view kLocalFallbackCharset = "big5";

// The environment variables that choose the character set of the locale, as POSIX reads
// them; an unset variable is empty. LC_MESSAGES and LANGUAGE choose the language of the
// program's texts and say nothing about the bytes of mail.
struct CharsetLocale {
    std::string lcAll;    // LC_ALL
    std::string lcCtype;  // LC_CTYPE
    std::string lang;     // LANG
};

// The fallback charset for the locale LC_ALL, else LC_CTYPE, else LANG names, as a label
// of the web's encoding table (CharsetLabel.h). Only the language counts (and for Chinese
// the territory, for Serbian the "@latin" script), never the codeset: today's locales are
// UTF-8 and say nothing about the charset old mail comes in.
//   Big5: zh_TW, zh_HK, zh_MO and a plain "zh" (the program's own users), "C", "POSIX"
//     and nothing set, as before the language counted.
//   gb18030: zh_CN, zh_SG and every other Chinese territory.
//   shift_jis: ja. euc-kr: ko.
//   windows-1251: ru, uk, bg, be, sr, mk, kk, ky, mn, tg, tt, ba.
//   windows-1250: cs, pl, hu, sk, sl, hr, ro, bs, sr@latin, hsb, dsb.
//   windows-1253: el. windows-1254: tr, az. windows-1255: he, yi. windows-1256: ar, fa,
//     ur. windows-1257: lt, lv, et. windows-874: th. windows-1258: vi.
//   windows-1252: every other language (en, de, fr, es, it, pt, nl, the Nordic ones, ...).
std::string_view FallbackCharsetFor(const CharsetLocale& env);

// The locale of this process, read from its environment.
CharsetLocale CharsetLocaleOfProcess();

// Whether `label` may be an account's fallback charset: a label of the web's encoding
// table (or "big5-hkscs"'s alias "hkscs") that keeps ASCII as ASCII, which header text
// needs. Not "replacement", which reads nothing, nor the UTF-16 labels.
bool IsFallbackCharsetLabel(std::string_view label);

}  // namespace ovrilo
