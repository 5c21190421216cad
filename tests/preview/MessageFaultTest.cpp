// SPDX-License-Identifier: GPL-3.0-or-later
// Messages as real mail writes them, each with the fault that once lost some of it: the
// header, the text or the charset must come through.

#include <gtest/gtest.h>
#include <QStringList>
#include <vector>

#include "PreviewTesting.h"
#include "preview/MessagePreview.h"

namespace {

using previewtest::In;
using previewtest::U;

// Runs a table of faulty messages through ReadMessagePreview in one parameterized test, and checks
// dates on a twelve-hour clock apart from it. Each FaultCase holds the raw bytes, the pieces of
// text that must or must not show, and the attachment names. The names are compared as a whole
// list, so an attachment that a case does not expect fails it, while sender and subject are
// compared only where a case sets them.
struct FaultCase {
    const char* name;
    QByteArray message;
    QStringList textHas = {};
    QStringList textLacks = {};
    QStringList attachments = {};
    QString from = {};     // checked when not null
    QString subject = {};  // checked when not null
};

// A decoder puts this character in place of bytes it cannot read, so its absence shows that a
// fitting charset was used.
const QString kReplacement = QString(QChar(0xFFFD));

// Fields left out at the end of a case take their defaults: empty lists, and null strings that
// switch off the sender and subject checks.
std::vector<FaultCase> Cases()
{
    std::vector<FaultCase> c;
    // The header.
    c.push_back({"FirstLineBeginsWithBlank",
                 " stray continuation\r\nFrom: a@example.com\r\nSubject: s\r\n\r\nBody text\r\n",
                 {U("Body text")},
                 {},
                 {},
                 U("a@example.com"),
                 U("s")});
    // The first line has no field name and colon, so all of it has to count as body. The CR LF
    // between the lines shows as a single line feed.
    c.push_back({"NoHeaderAtAll",
                 "Just a note without any header.\r\nSecond line.\r\n",
                 {U("Just a note without any header.\nSecond line.")}});
    // The mark is a literal of its own because a hex escape takes in all hex digits that follow:
    // joined with "From", \xBF would swallow the F.
    c.push_back({"ByteOrderMarkBeforeFirstHeader",
                 "\xEF\xBB\xBF"
                 "From: a@example.com\r\nSubject: s\r\n\r\nbody\r\n",
                 {U("body")},
                 {},
                 {},
                 U("a@example.com"),
                 U("s")});
    // The separator begins with "From" and a blank, not a colon. It must neither pass for the
    // sender nor end the header.
    c.push_back({"MboxFromLine",
                 "From a@example.com  Thu Dec  5 22:50:00 2002\r\nFrom: a@example.com\r\n"
                 "Subject: s\r\n\r\nbody\r\n",
                 {U("body")},
                 {},
                 {},
                 U("a@example.com"),
                 U("s")});
    // The text begins at the line without a field name. The empty line after it is then a
    // paragraph break inside the body and has to stay, as two line feeds.
    c.push_back({"NoEmptyLineBeforeBody",
                 "From: a@example.com\r\nSubject: s\r\nFirst paragraph here.\r\n\r\nSecond.\r\n",
                 {U("First paragraph here.\n\nSecond.")},
                 {},
                 {},
                 U("a@example.com"),
                 U("s")});
    // Without the empty line the part's type below once became the message's own.
    c.push_back({"NoEmptyLineAndATypeInTheBody",
                 "Subject: s\r\nContent-Type: text/plain\r\nHello first paragraph\r\n"
                 "Content-Type: text/html\r\n\r\n<b>bold</b>\r\n",
                 {U("Hello first paragraph"), U("<b>bold</b>")}});
    // Addresses as written.
    c.push_back({"EmptyAddress",
                 "From: MAILER DAEMON <>\r\n\r\nbounce\r\n",
                 {},
                 {},
                 {},
                 U("MAILER DAEMON <>")});
    // The two characters stand as raw bytes before the @, with no encoded word and no charset
    // declared anywhere.
    c.push_back({"RawBig5LocalPart",
                 "From: " + In("BIG5", "小吳") + "@example.com.tw\r\n\r\nx\r\n",
                 {},
                 {},
                 {},
                 U("小吳@example.com.tw")});
    // Dots at both ends of the local part break the address grammar. The brackets in the expected
    // text show that the address is kept as written.
    c.push_back({"DottedLocalPart",
                 "From: <.0.@example.com>\r\n\r\nx\r\n",
                 {},
                 {},
                 {},
                 U("<.0.@example.com>")});
    // The encoded word ends in a line break of its own (=0D=0A), and the real fold, CR LF and a
    // tab, follows it. Together they must leave one space between the names and no line break.
    c.push_back({"FoldedWithTabAndEncodedLineBreak",
                 "From: =?utf-8?Q?First=0D=0A?=\r\n\tLast <a@example.com>\r\n\r\nx\r\n",
                 {},
                 {},
                 {},
                 U("First Last <a@example.com>")});
    // The words decode to "Ab" and "Cd". Both are padded, so they must be decoded one by one:
    // joined first, the Base64 would have a = in its middle. The blank between adjacent encoded
    // words is dropped.
    c.push_back({"AdjacentPaddedWordsInSubject",
                 "Subject: =?utf-8?B?QWI=?= =?utf-8?B?Q2Q=?=\r\n\r\nx\r\n",
                 {},
                 {},
                 {},
                 {},
                 U("AbCd")});
    // 0xFC is ü in ISO-8859-1. A proper Q word would write it as =FC, yet the raw byte still has
    // to be read in the charset that the word names.
    c.push_back({"RawByteInQWord",
                 "From: =?iso-8859-1?Q?J\xFCrgen?= <j@example.de>\r\n\r\nx\r\n",
                 {},
                 {},
                 {},
                 U("Jürgen <j@example.de>")});
    // Types and names.
    c.push_back({"MalformedTextType",
                 "Content-Type: text; charset=us-ascii\r\n\r\nPlain words here.\r\n",
                 {U("Plain words here.")}});
    // The type has no slash and cannot be read, but the part's name must survive. Its content
    // stays out of the text, unlike that of the unreadable type at the end of this table, which
    // has no name.
    c.push_back(
        {"MalformedOtherTypeKeepsItsName",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\n\r\nSee the file.\r\n--b\r\n"
         "Content-Type: application-x-gzip; name=\"document.xml.gz\"\r\n\r\nzz\r\n--b--\r\n",
         {U("See the file.")},
         {U("zz")},
         {U("document.xml.gz")}});
    // The words decode to the Big5 bytes A4 A4 and A4 E5, 中 and 文. They stand inside quotes and
    // ".pdf" follows without a blank; strict decoding would leave both as they are.
    c.push_back({"AdjacentPaddedWordsInName",
                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                 "Content-Type: text/plain\r\n\r\nx\r\n--b\r\n"
                 "Content-Type: application/pdf; name=\"=?big5?B?pKQ=?= =?big5?B?pOU=?=.pdf\"\r\n"
                 "\r\nzz\r\n--b--\r\n",
                 {},
                 {},
                 {U("中文.pdf")}});
    // The file name makes the part an attachment, but it is also the only text, so it must appear
    // in both places.
    c.push_back({"OnlyTextCarriesAFileName",
                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                 "Content-Type: text/plain\r\nContent-Disposition: inline; filename=\"msg.txt\"\r\n"
                 "\r\nThe only text.\r\n--b--\r\n",
                 {U("The only text.")},
                 {},
                 {U("msg.txt")}});
    // The same without any parts, and with the name on Content-Type instead of
    // Content-Disposition.
    c.push_back({"OnlyTextNamedOnItsType",
                 "Content-Type: text/plain; name=\"note.txt\"\r\n\r\nNamed text.\r\n",
                 {U("Named text.")},
                 {},
                 {U("note.txt")}});
    // HTML that Qt's import would empty.
    c.push_back({"HtmlHeadNeverClosed",
                 "Content-Type: text/html\r\n\r\n<html><head><title>t</title>"
                 "<body><p>Visible text</p></body></html>\r\n",
                 {U("Visible text")}});
    // Dropping everything from the late head onwards would lose "After"; only the head itself may
    // go.
    c.push_back({"HtmlHeadAfterBody",
                 "Content-Type: text/html\r\n\r\n<html><body><p>Before</p><HEAD><title>x</title>"
                 "</HEAD><p>After</p></body></html>\r\n",
                 {U("Before"), U("After")}});
    // A link element has no end tag, so waiting for one would swallow the rest of the page.
    c.push_back({"HtmlLinkNotSelfClosed",
                 "Content-Type: text/html\r\n\r\n<html><body><link rel=stylesheet href=x.css>"
                 "<p>Linked text</p></body></html>\r\n",
                 {U("Linked text")}});
    // Charsets.
    c.push_back({"UndeclaredWindows1252",
                 "Subject: s\r\n\r\n" + In("WINDOWS-1252",
                                           "It is the world’s best fair in Düsseldorf:\u00A0caf"
                                           "é, naïve art – and more.\r\n"),
                 {U("world’s"), U("Düsseldorf:\u00A0café"), U("naïve art – and")},
                 {kReplacement}});
    // The two bytes at the end are not EUC-KR. They must not make the reader give up a label that
    // fits all the rest; how they show is left open.
    c.push_back({"EucKrLabelKeptDespiteJunkAtTheEnd",
                 "Content-Type: text/plain; charset=euc-kr\r\n\r\n" +
                     In("EUC-KR", "안녕하세요. 회의는 내일 오후 세 시에 시작합니다.\r\n") +
                     "\xFF\xFE\r\n",
                 {U("안녕하세요. 회의는 내일 오후 세 시에 시작합니다.")}});
    c.push_back({"UndeclaredShiftJis",
                 "Subject: s\r\n\r\n" +
                     In("SHIFT_JIS",
                        "こんにちは。明日の会議は午後三時からです。よろしくお願いします。\r\n"),
                 {U("こんにちは。明日の会議は午後三時からです。")}});
    // KOI8-R has a character for each byte value, so decoding without an error does not prove the
    // charset.
    c.push_back({"UndeclaredKoi8r",
                 "Subject: s\r\n\r\n" +
                     In("KOI8-R", "Здравствуйте! Совещание начнётся завтра в три часа дня.\r\n"),
                 {U("Здравствуйте! Совещание начнётся завтра")}});
    // Only the meta tag names a charset. GB18030 extends GB2312, so the label fits these bytes.
    c.push_back({"HtmlMetaCharset",
                 "Content-Type: text/html\r\n\r\n<html><head><meta charset=gb2312></head><body>" +
                     In("GB18030", "<p>会议明天下午三点开始，请准时参加。</p>") +
                     "</body></html>\r\n",
                 {U("会议明天下午三点开始，请准时参加。")}});
    // The older form, with the charset inside the content attribute.
    c.push_back({"HtmlHttpEquivCharset",
                 "Content-Type: text/html\r\n\r\n<html><head><meta http-equiv=\"Content-Type\" "
                 "content=\"text/html; charset=shift_jis\"></head><body>" +
                     In("SHIFT_JIS", "<p>会議は明日です。</p>") + "</body></html>\r\n",
                 {U("会議は明日です。")}});
    // Here the replacement character is wanted: 0xFF never occurs in UTF-8, and one bad byte must
    // cost neither the label nor the words around it.
    c.push_back({"UndecodableBytesShowAsReplacement",
                 "Content-Type: text/plain; charset=utf-8\r\n\r\nHello \xFF world\r\n",
                 {U("Hello \uFFFD world")}});
    // The opposite of the case above: the label is wrong for the whole text, so the bytes have to
    // win over it.
    c.push_back({"Utf8LabelOnBig5Text",
                 "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                     In("BIG5", "各位同仁：明天下午三點在第二會議室開會，請準時出席。謝謝！\r\n"),
                 {U("各位同仁：明天下午三點在第二會議室開會，請準時出席。")}});
    // Cantonese uses characters such as 咗 that the Hong Kong supplement adds to Big5; plain Big5
    // could not read them.
    c.push_back({"Big5HkscsLabelled",
                 "Subject: =?big5-hkscs?B?" + In("BIG5-HKSCS", "我哋今日去咗飲茶").toBase64() +
                     "?=\r\nContent-Type: text/plain; charset=big5-hkscs\r\n\r\n" +
                     In("BIG5-HKSCS", "佢哋話聽日唔使返工。\r\n"),
                 {U("佢哋話聽日唔使返工。")},
                 {kReplacement},
                 {},
                 {},
                 U("我哋今日去咗飲茶")});
    // Unfolding takes out the line break and nothing else: the ideographic and the
    // no-break space are characters of the subject.
    c.push_back({"UnicodeSpacesInSubject",
                 "Subject: =?UTF-8?B?" + U("件名　テスト").toUtf8().toBase64() + "?=\r\n\t" +
                     U("and\u00A0more").toUtf8() + "\r\n\r\nx\r\n",
                 {},
                 {},
                 {},
                 {},
                 U("件名　テスト and\u00A0more")});
    // The first Content-Type decides, for the reader as for what is shown.
    c.push_back({"TwoContentTypesMultipartFirst",
                 "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n"
                 "Content-Type: text/plain\r\n\r\nThe text of the message.\r\n",
                 {U("The text of the message.")}});
    // With the first header's boundary the body splits into text and a PDF. Read as text/plain,
    // the "--b" lines would show.
    c.push_back({"TwoContentTypesPartsFollowTheFirst",
                 "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n"
                 "Content-Type: text/plain\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                 "Inner text.\r\n--b\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\n"
                 "%PDF\r\n--b--\r\n",
                 {U("Inner text.")},
                 {U("--b")},
                 {U("a.pdf")}});
    // A type that cannot be read is text/plain (RFC 2045, 5.2).
    c.push_back({"UnparsableContentType",
                 "Subject: s\r\nContent-Type: <html>\r\n\r\nWords of the message.\r\n",
                 {U("Words of the message.")}});
    return c;
}

class MessageFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(MessageFaults, ReadWhole)
{
    const FaultCase& c = GetParam();
    const TMessagePreview p = ReadMessagePreview(c.message);
    EXPECT_TRUE(p.Readable);
    for (const QString& part : c.textHas)
        EXPECT_TRUE(p.Text.contains(part)) << p.Text.toStdString();
    for (const QString& part : c.textLacks)
        EXPECT_FALSE(p.Text.contains(part)) << p.Text.toStdString();
    EXPECT_EQ(p.Attachments, c.attachments);
    // Tests for null and not for empty, so a case can still demand an empty sender with a string
    // that is empty but not null.
    if (!c.from.isNull()) {
        EXPECT_EQ(p.From, c.from);
    }
    if (!c.subject.isNull()) {
        EXPECT_EQ(p.Subject, c.subject);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageFaults, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             // Becomes part of the test's name, so case names must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// 10:50 PM at -0800 is 22:50, which is 06:50 UTC on the next day and 14:50 at UTC+8, so the date
// moves to the 6th.
TEST(MailDate, TwelveHourClock)
{
    // The suite runs at UTC+8.
    EXPECT_EQ(LocalDateText("Thu, 5 Dec 2002 10:50:00 PM -0800"), U("2002-12-06 14:50"));
    // 12:05 AM is 00:05, and eight hours more make 08:05.
    EXPECT_EQ(LocalDateText("Thu, 5 Dec 2002 12:05 AM +0000"), U("2002-12-05 08:05"));
    // Noon stays 12, so 12:05 becomes 20:05. Adding twelve to each PM hour would give 24:05.
    EXPECT_EQ(LocalDateText("Thu, 5 Dec 2002 12:05:00 pm +0000"), U("2002-12-05 20:05"));
}

}  // namespace
