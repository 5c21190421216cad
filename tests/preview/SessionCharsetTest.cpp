// SPDX-License-Identifier: GPL-3.0-or-later
// Text whose bytes say nothing about their charset, read with the session's fallback
// charset (the account's charset= or the locale's): the preview reads raw headers as the
// rows do, and a detector's guess never turns Western letters into others.

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <ostream>

#include "PreviewTesting.h"
#include "preview/MessagePreview.h"

namespace {

using previewtest::In;
using previewtest::U;

struct UnlabelledCase {
    const char* name;
    const char* fallback;
    QByteArray bytes;
    QString text;
};

void PrintTo(const UnlabelledCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kRussian[] = "Здравствуйте! Совещание начнётся завтра в три часа дня.";

UnlabelledCase Cases[] = {
    // Latin-1 that Big5 would read as a Chinese character, and the detector as IBM852.
    {"ShortLatin1UnderWestern", "windows-1252", "fianc\xE9s", U("fiancés")},
    // The detector names ISO-8859-10 for it.
    {"RegisteredSignUnderWestern", "windows-1252", "Klein's\xAE", U("Klein's®")},
    {"GermanUnderWestern", "windows-1252", In("ISO-8859-1", "Die Hasen und die Frösche"),
     U("Die Hasen und die Frösche")},
    {"Windows1252QuotesUnderWestern", "windows-1252", In("WINDOWS-1252", "“naïve” résumé – fine"),
     U("“naïve” résumé – fine")},
    // Another script: the detector tells KOI8-R from the Latin charsets and from
    // windows-1251.
    {"Koi8rUnderWestern", "windows-1252", In("KOI8-R", kRussian), U(kRussian)},
    {"Koi8rUnderCyrillic", "windows-1251", In("KOI8-R", kRussian), U(kRussian)},
    {"ShortWindows1251UnderCyrillic", "windows-1251", In("WINDOWS-1251", "Привет"), U("Привет")},
    {"WesternUnderCyrillic", "windows-1251", "fianc\xE9s", U("fiancés")},
    // A Latin fallback reads its own letters, which windows-1252 would turn into others.
    {"PolishUnderCentralEuropean", "windows-1250", In("WINDOWS-1250", "Dzień dobry, jak się masz?"),
     U("Dzień dobry, jak się masz?")},
    {"ShortShiftJisUnderJapanese", "shift_jis", In("SHIFT_JIS", "会議"), U("会議")},
    {"ShortEucKrUnderKorean", "euc-kr", In("EUC-KR", "회의"), U("회의")},
    {"ShortGbkUnderSimplifiedChinese", "gb18030", In("GB18030", "会议通知"), U("会议通知")},
    // The local code page as before: short texts are mostly the users' own Big5.
    {"ShortBig5UnderTraditionalChinese", "big5", In("BIG5", "信箱已滿"), U("信箱已滿")},
    {"ShortLatin1UnderTraditionalChinese", "big5", "fianc\xE9s", U("fianc廥")},
};

class UnlabelledWithFallback : public testing::TestWithParam<UnlabelledCase> {};

TEST_P(UnlabelledWithFallback, Text)
{
    EXPECT_EQ(DecodeUnlabelled(GetParam().bytes, GetParam().fallback), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnlabelledWithFallback, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The preview of an old mailer's message: raw Latin-1 header, undeclared Latin-1 body.
TEST(PreviewWithFallback, RawHeadersAndUndeclaredBodyInTheSessionsCharset)
{
    const QByteArray message =
        "From: J\xFCrgen M\xFCller <j@example.de>\r\n"
        "Subject: Die Hasen und die Fr\xF6sche\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\n"
        "Gr\xFC\xDF"
        "e an die fianc\xE9"
        "e.\r\n--b\r\nContent-Type: application/octet-stream; name=\"Gr\xF6\xDF"
        "e.txt\"\r\n\r\nx\r\n--b--\r\n";
    const TMessagePreview western = ReadMessagePreview(message, "windows-1252");
    EXPECT_EQ(western.From, U("Jürgen Müller <j@example.de>"));
    EXPECT_EQ(western.Subject, U("Die Hasen und die Frösche"));
    EXPECT_TRUE(western.Text.contains(U("Grüße an die fiancée."))) << western.Text.toStdString();
    EXPECT_EQ(western.Attachments, QStringList{U("Größe.txt")});
    // Without a session's charset the local code page reads it, as it always did.
    EXPECT_EQ(ReadMessagePreview(message).Subject, ReadMessagePreview(message, "big5").Subject);
    EXPECT_NE(ReadMessagePreview(message).Subject, western.Subject);
}

}  // namespace
