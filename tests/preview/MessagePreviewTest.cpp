// SPDX-License-Identifier: GPL-3.0-or-later
// Reading messages for the preview: what a TOP reply may hold, from the ordinary to the
// hostile, in and Unicode text out.

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "PreviewTesting.h"
#include "preview/MessagePreview.h"

namespace {

using previewtest::In;
using previewtest::U;

// Feeds hand-built messages to ReadMessagePreview and checks the decoded headers, the text, the
// attachment names and the limits on both. Ordinary mail, wrong labels and cut messages run as a
// table of PreviewCase entries; huge bodies, deep HTML and HTML that names files are generated in
// tests of their own. DecodeUnlabelled, HumanSize and LocalDateText are also called directly, the
// last two from small tables. Expected dates hold only while the process runs at UTC+8.
QByteArray B64(const QByteArray& bytes, int lineLength = 76)
{
    const QByteArray b = bytes.toBase64();
    QByteArray out;
    // MIME allows at most 76 characters in an encoded line. The last piece may be shorter, as
    // mid() stops at the end of the data.
    for (qsizetype i = 0; i < b.size(); i += lineLength) out += b.mid(i, lineLength) + "\r\n";
    return out;
}

// `extra` takes whole header lines, each with its own CR LF. The last CR LF is the empty line that
// ends the header, so callers append the body directly.
QByteArray Headers(const QByteArray& contentType, const QByteArray& extra = {})
{
    return "From: =?UTF-8?B?546L5bCP5piO?= <wang@example.com>\r\n"
           "To: lee@example.com\r\n"
           "Subject: test\r\n"
           "Date: Wed, 16 Dec 2026 05:05:00 +0000\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: " +
           contentType + "\r\n" + extra + "\r\n";
}

// The cases fill these fields by position. A new field belongs at the end with a default; anywhere
// else it would shift the values of the cases below.
struct PreviewCase {
    const char* name;
    QByteArray message;
    QStringList textHas;      // each must be in Text
    QStringList textLacks;    // none may be in Text
    QStringList attachments;  // the names, in order
    QString subject = {};     // checked when not null
};

std::vector<PreviewCase> Cases()
{
    std::vector<PreviewCase> cases;

    // A = at the end of a line is a soft break that joins it to the next, so "Taipei," and " still
    // one line" become one line. The =E4=B8=AD=E6=96=87 after it is 中文 in UTF-8.
    cases.push_back(
        {"PlainQuotedPrintable",
         Headers("text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable\r\n") +
             "Gr=C3=BC=C3=9Fe aus Taipei,=\r\n still one line\r\n"
             "=E4=B8=AD=E6=96=87\r\n",
         {U("Grüße aus Taipei, still one line\n中文\n")},
         {U("\r"), U("=C3")},
         {},
         U("test")});

    // The HTML comes first, so a reader that took the first text part would fail. The plain part
    // also needs its Base64 undone before its charset.
    cases.push_back(
        {"AlternativeTakesThePlainPart",
         Headers("multipart/alternative; boundary=\"b1\"") +
             "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>HTML version</p>\r\n"
             "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n" +
             B64(U("純文字版本\r\n").toUtf8()) + "--b1--\r\n",
         {U("純文字版本\n")},
         {U("HTML version")},
         {}});

    // The no-break space is expected as an ordinary one. U+FFFC is what Qt's rich text holds where
    // an image stands, so the image must leave no trace in the text.
    cases.push_back(
        {"HtmlOnlyBecomesPlainText",
         Headers("text/html; charset=utf-8") +
             "<html><head><title>T</title><style>p { color: red }</style>"
             "<script>alert('x')</script></head>"
             "<body><p>First&nbsp;paragraph</p><img src=\"http://tracker.example/x.png\">"
             "<p>Second <b>bold</b></p></body></html>\r\n",
         {U("First paragraph"), U("Second bold")},
         {U("alert"), U("color"), QString(QChar(0xFFFC))},
         {}});

    cases.push_back({"Big5Labelled",
                     "Subject: =?big5?B?" + In("BIG5", "會議通知").toBase64() +
                         "?=\r\nContent-Type: text/plain; charset=big5\r\n"
                         "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                         In("BIG5", "明天下午三點開會。\r\n"),
                     {U("明天下午三點開會。\n")},
                     {QString(QChar(0xFFFD))},
                     {},
                     U("會議通知")});

    // 镕 is in GBK but not in GB2312; mailers label such text gb2312 all the same.
    cases.push_back({"Gb2312LabelledWithGbkOnlyCharacter",
                     "Subject: =?gb2312?B?" + In("GBK", "朱镕基").toBase64() +
                         "?=\r\nContent-Type: text/plain; charset=gb2312\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\n" +
                         B64(In("GBK", "朱镕基的信\r\n")),
                     {U("朱镕基的信\n")},
                     {QString(QChar(0xFFFD))},
                     {},
                     U("朱镕基")});

    // Three ways to name a file: percent-encoded UTF-8 in filename*, an encoded word in the type's
    // name, and a name with a line break in it. In the last, CR and LF each become a blank, so one
    // name cannot take up two lines. That part is text/plain, but its disposition makes it an
    // attachment.
    cases.push_back(
        {"Base64AttachmentWithRfc2231Name",
         Headers("multipart/mixed; boundary=\"mix\"") +
             "--mix\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the report.\r\n"
             "--mix\r\nContent-Type: application/pdf\r\n"
             "Content-Disposition: attachment; filename*=UTF-8''%E5%A0%B1%E5%91%8A.pdf\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n" +
             B64(QByteArray(3000, 'P')) +
             "--mix\r\nContent-Type: image/png; name=\"=?UTF-8?B?5ZyW54mH?=.png\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n" +
             B64(QByteArray(100, 'I')) +
             "--mix\r\nContent-Type: text/plain\r\n"
             "Content-Disposition: attachment; filename*=UTF-8''two%0D%0Alines.txt\r\n\r\n"
             "x\r\n--mix--\r\n",
         {U("See the report.")},
         {U("PPPP")},
         {U("報告.pdf"), U("圖片.png"), U("two  lines.txt")}});

    // Neither the header nor the body says what it is: 8-bit Big5 as old mailers sent it.
    cases.push_back({"UndeclaredBig5",
                     "Subject: " + In("BIG5", "沒有宣告的主旨") + "\r\n\r\n" +
                         In("BIG5", "這是一封沒有宣告字集的中文郵件。\r\n"),
                     {U("這是一封沒有宣告字集的中文郵件。\n")},
                     {QString(QChar(0xFFFD))},
                     {},
                     U("沒有宣告的主旨")});

    // The sentence is sound Big5 but full of errors as UTF-8, so the label has to give way to the
    // bytes.
    cases.push_back({"WronglyLabelledUtf8IsBig5",
                     Headers("text/plain; charset=utf-8") +
                         In("BIG5", "標示為 UTF-8，其實是 Big5 的內容，應該照樣看得懂。\r\n"),
                     {U("標示為 UTF-8，其實是 Big5 的內容，應該照樣看得懂。\n")},
                     {QString(QChar(0xFFFD))},
                     {}});

    // Big5 characters begin with a byte above 0x7F, which US-ASCII does not have, so this label
    // cannot be right.
    cases.push_back(
        {"UsAsciiLabelBig5Body",
         Headers("text/plain; charset=us-ascii") +
             In("BIG5", "標示為 ASCII 的中文內容，這種信件很常見，請正確顯示出來。\r\n"),
         {U("標示為 ASCII 的中文內容，這種信件很常見，請正確顯示出來。\n")},
         {},
         {}});

    // A line limit cuts a Base64 body anywhere, here inside a line and a character.
    {
        // Each line is five characters of three bytes plus CR LF, 17 bytes; three lines are 51
        // bytes, or 68 Base64 characters and a CR LF.
        QByteArray body = B64(U("第一行文字\r\n第二行文字\r\n第三行文字\r\n").toUtf8());
        // Leaves 61 of the 68 characters: 15 full groups, or 45 bytes, and one character too few
        // to make a byte. After the first two lines (34 bytes) that is 第三行 and two of the three
        // bytes of 文. The broken character must vanish and not show as a replacement character.
        body.truncate(body.size() - 9);
        cases.push_back({"CutInsideBase64",
                         Headers("multipart/mixed; boundary=\"c\"") +
                             "--c\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n" +
                             body,
                         {U("第一行文字\n第二行文字\n")},
                         {QString(QChar(0xFFFD))},
                         {}});
    }

    // The message stops inside the archive's Base64 and the closing boundary never comes. The name
    // stood in the part's header, so it is still listed.
    cases.push_back({"UnclosedBoundary",
                     Headers("multipart/mixed; boundary=\"open\"") +
                         "--open\r\nContent-Type: text/plain\r\n\r\nBody before the cut.\r\n"
                         "--open\r\nContent-Type: application/zip; name=\"a.zip\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\nUEsDBAoAAAAAA",
                     {U("Body before the cut.")},
                     {},
                     {U("a.zip")}});

    // Without a boundary nothing tells the parts apart; the text is still worth showing.
    cases.push_back({"MultipartWithoutBoundary",
                     Headers("multipart/mixed") +
                         "--x\r\nContent-Type: text/plain\r\n\r\nVisible words.\r\n--x--\r\n",
                     {U("Visible words.")},
                     {},
                     {}});

    // The forwarded mail has a boundary, a text and an archive of its own. None of them may
    // surface: it counts as one attachment, listed by its decoded subject.
    cases.push_back(
        {"ForwardedMessageIsOneAttachment",
         Headers("multipart/mixed; boundary=\"f\"") +
             "--f\r\nContent-Type: text/plain\r\n\r\nForwarding this.\r\n"
             "--f\r\nContent-Type: message/rfc822\r\n\r\n"
             "Subject: =?UTF-8?B?6IiK5L+h?=\r\nContent-Type: multipart/mixed; boundary=in\r\n\r\n"
             "--in\r\nContent-Type: text/plain\r\n\r\nInner text.\r\n"
             "--in\r\nContent-Type: application/zip; name=inner.zip\r\n\r\nzz\r\n--in--\r\n"
             "--f--\r\n",
         {U("Forwarding this.")},
         {U("Inner text.")},
         {U("舊信")}});

    // The message ends without the empty line that closes a header, and must still count as
    // readable.
    cases.push_back({"HeadersOnly",
                     "Subject: only headers\r\nFrom: a@b.example\r\n",
                     {},
                     {},
                     {},
                     U("only headers")});
    return cases;
}

// gtest appends this to the test's name, so the names in Cases() must be unique and hold only
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<PreviewCase>& info)
{
    return info.param.name;
}

class MessagePreviewCases : public testing::TestWithParam<PreviewCase> {};

}  // namespace

TEST_P(MessagePreviewCases, ShowsWhatCanBeShown)
{
    const PreviewCase& c = GetParam();
    const TMessagePreview p = ReadMessagePreview(c.message);
    EXPECT_TRUE(p.Readable);
    for (const QString& part : c.textHas)
        EXPECT_TRUE(p.Text.contains(part)) << p.Text.toStdString();
    for (const QString& part : c.textLacks)
        EXPECT_FALSE(p.Text.contains(part)) << p.Text.toStdString();
    // Compares the whole list, so an attachment too many fails as well, also in cases that expect
    // none.
    EXPECT_EQ(p.Attachments, c.attachments);
    if (!c.subject.isNull()) {
        EXPECT_EQ(p.Subject, c.subject);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, MessagePreviewCases, testing::ValuesIn(Cases()), CaseName);

TEST(MessagePreview, HeadersDecodedAndDateInLocalTime)
{
    // Covers three forms of a name: Base64 and Q encoded words, where =A7=F5 is 李 in Big5, and raw
    // Big5 bytes in Cc that no charset label covers.
    const TMessagePreview p = ReadMessagePreview(
        "From: =?UTF-8?B?546L5bCP5piO?= <wang@example.com>\r\n"
        "To: lee@example.com, =?big5?Q?=A7=F5?= <li@example.com>\r\n"
        "Cc: " +
        In("BIG5", "陳大文") +
        " <chan@example.com>\r\n"
        "Subject: =?UTF-8?Q?=E6=9C=83=E8=AD=B0?= notes\r\n"
        "Date: Wed, 16 Dec 2026 05:05:00 +0000\r\n\r\nx\r\n");
    EXPECT_EQ(p.From, U("王小明 <wang@example.com>"));
    EXPECT_EQ(p.To, U("lee@example.com, 李 <li@example.com>"));
    EXPECT_EQ(p.Cc, U("陳大文 <chan@example.com>"));
    EXPECT_EQ(p.Subject, U("會議 notes"));
    EXPECT_EQ(p.Date, U("2026-12-16 13:05"));  // the test runs at UTC+8
}

TEST(MessagePreview, UnparsableDateKeepsItsText)
{
    // A date that cannot be read is shown as the sender wrote it, so that the reader still sees
    // something.
    const TMessagePreview p = ReadMessagePreview("Date: next Tuesday\r\nSubject: s\r\n\r\nx\r\n");
    EXPECT_EQ(p.Date, U("next Tuesday"));
}

TEST(MessagePreview, NothingReadableFromEmptyOrGarbage)
{
    EXPECT_FALSE(ReadMessagePreview({}).Readable);
    QByteArray garbage;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps on overflow, and the top byte is taken because the low bits of such a
    // generator repeat after a few steps.
    quint32 seed = 12345;
    for (int i = 0; i < 8192; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage.append(static_cast<char>(seed >> 24));
    }
    const TMessagePreview p = ReadMessagePreview(garbage);
    // Either answer will do for garbage; what must not happen is text in a preview that calls
    // itself unreadable.
    if (!p.Readable) {
        EXPECT_TRUE(p.Text.isEmpty());
    }
}

TEST(MessagePreview, TenThousandAttachmentsAreCounted)
{
    QByteArray m = Headers("multipart/mixed; boundary=\"z\"") +
                   "--z\r\nContent-Type: text/plain\r\n\r\nMany files.\r\n";
    for (int i = 0; i < 10000; ++i)
        m += "--z\r\nContent-Type: application/octet-stream; name=\"f" + QByteArray::number(i) +
             ".bin\"\r\n\r\nx\r\n";
    m += "--z--\r\n";
    const TMessagePreview p = ReadMessagePreview(m);
    // The line break before a boundary belongs to the boundary (RFC 2046 5.1.1).
    EXPECT_EQ(p.Text, U("Many files."));
    // One entry beyond the limit: the last one is no file name but a note with the number left
    // out. With f999.bin as the last name, 1000 are listed and 9000 of the 10000 are hidden.
    ASSERT_EQ(p.Attachments.size(), kMaxAttachmentNames + 1);
    EXPECT_EQ(p.Attachments.first(), U("f0.bin"));
    EXPECT_EQ(p.Attachments[kMaxAttachmentNames - 1], U("f999.bin"));
    EXPECT_EQ(p.HiddenAttachments, 9000);
    EXPECT_TRUE(p.Attachments.last().contains(U("9000"))) << p.Attachments.last().toStdString();
}

// A body far beyond any line limit, in lines and as one endless line: the text stops at
// its cap and says so.
TEST(MessagePreview, TextIsCappedWithANote)
{
    // With CR LF a line takes 1002 bytes, and the CR is dropped. A text cut at the cap may thus
    // come out shorter by about one character in 1000; the lower bound below allows one in 500.
    const QByteArray line(1000, 'a');
    QByteArray lines;
    while (lines.size() <= kMaxPreviewText + 100000) lines += line + "\r\n";
    for (const QByteArray& body : {lines, QByteArray(kMaxPreviewText + 100000, 'b')}) {
        const TMessagePreview p = ReadMessagePreview(Headers("text/plain") + body);
        EXPECT_TRUE(p.TextCut);
        // Less the CRs of the line ends.
        EXPECT_GE(p.Text.size(), kMaxPreviewText - kMaxPreviewText / 500);
        // Leaves room for the note, which is added after the cut.
        EXPECT_LE(p.Text.size(), kMaxPreviewText + 100);
        EXPECT_TRUE(p.Text.endsWith(U("（內容過長，以下未顯示）")));
    }
    // A body far below the cap must not be marked as cut.
    const TMessagePreview small = ReadMessagePreview(Headers("text/plain") + line + "\r\n");
    EXPECT_FALSE(small.TextCut);
}

// Qt's HTML import reads files that a mail's CSS or images name, /dev/zero until memory
// runs out. Nothing may be opened: watched with inotify on /dev/zero and on a folder of
// files that the mail names.
TEST(MessagePreview, HtmlLoadsNoResource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files have to exist: an attempt to open a missing one raises no IN_OPEN event, and the
    // test would pass without proving anything.
    for (const char* name : {"style.css", "image.png", "bg.png"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("p { }\n");
    }
    // Set up after the files are written, so that the test's own opens are not counted.
    // Non-blocking, because the read below would otherwise wait forever in the good case.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, "/dev/zero", IN_OPEN), 0);
    // A watch on a folder also reports opens of the files directly in it.
    ASSERT_GE(inotify_add_watch(watcher, QFile::encodeName(dir.path()).constData(), IN_OPEN), 0);

    const QByteArray url = "file://" + QFile::encodeName(dir.path());
    // Names files in each way that might load one: @import, a linked style sheet, a CSS background
    // and images.
    const TMessagePreview p =
        ReadMessagePreview(Headers("text/html; charset=utf-8") +
                           "<html><head><style>@import url(file:///dev/zero);</style>"
                           "<link rel=\"stylesheet\" href=\"" +
                           url + "/style.css\"><style>@import url(" + url +
                           "/style.css);</style></head>"
                           "<body style=\"background-image:url(" +
                           url + "/bg.png)\"><p>Visible text</p><img src=\"" + url +
                           "/image.png\"><img src=\"image.png\"></body></html>\r\n");
    EXPECT_TRUE(p.Text.contains(U("Visible text")));

    char events[4096];
    // On a non-blocking watcher, -1 means that no event is queued; an open would give a positive
    // byte count.
    const ssize_t n = read(watcher, events, sizeof events);
    close(watcher);
    EXPECT_EQ(n, -1) << "a file was opened while the HTML was read";
}

// Markup that would keep Qt's HTML import busy for minutes: elements nested a hundred
// thousand deep, and a style sheet of thousands of rules over thousands of elements.
// The text is still read, in one pass, with what a reader needs of HTML.
TEST(MessagePreview, HostileHtmlIsReadInOnePass)
{
    QByteArray deep = Headers("text/html; charset=utf-8") + "<p>Top&nbsp;line &amp; more</p>";
    // Makes 200000 open tags, and none of them is closed, so depth grows to the end of the input.
    for (int i = 0; i < 100000; ++i) deep += "<div><td>";
    // &#x4E2D; and &#25991; are 中 and 文 in hexadecimal and decimal. The unknown &bogus; has to
    // stay as written, while &lt;x&gt; becomes <x>. The upper-case STYLE checks that tags match in
    // any case.
    deep +=
        "<title>T</title><script>hidden()</script><!-- <p>comment</p> -->"
        "<STYLE>p{}</STYLE>Deep&#x4E2D;&#25991;<br><br>End &bogus; &lt;x&gt;\r\n";
    const TMessagePreview p = ReadMessagePreview(deep);
    // The no-break space comes out as an ordinary blank, and the end of the paragraph gives the
    // line feed.
    EXPECT_TRUE(p.Text.startsWith(U("Top line & more\n"))) << p.Text.left(80).toStdString();
    EXPECT_TRUE(p.Text.contains(U("Deep中文\n\nEnd &bogus; <x>")))
        << p.Text.right(80).toStdString();
    // One word each from the script, the comment and the style sheet, whose contents are not text.
    for (const char* hidden : {"hidden", "comment", "p{}"})
        EXPECT_FALSE(p.Text.contains(U(hidden))) << hidden;

    QByteArray styled = Headers("text/html; charset=utf-8") + "<style>";
    for (int i = 0; i < 20000; ++i)
        styled += "div p.c" + QByteArray::number(i) + " span{color:red}\n";
    styled += "</style>";
    // Makes 1500 elements in all. Matching each with the 20000 rules above would take 30 million
    // tests.
    for (int i = 0; i < 500; ++i) styled += "<div><p class=c1><span>x</span></p></div>";
    styled += "<p>Styled end</p>";
    const QString styledText = ReadMessagePreview(styled).Text;
    // The last paragraph shows that the input was read to its end and not given up halfway.
    EXPECT_TRUE(styledText.endsWith(U("Styled end"))) << styledText.right(80).toStdString();
}

TEST(MessagePreview, UnlabelledTextTriesUtf8ThenBig5ThenGb18030)
{
    // UTF-8 goes first because its byte pattern is strict: text in another charset seldom passes
    // for it, while Big5 would accept many UTF-8 bytes as other characters.
    EXPECT_EQ(DecodeUnlabelled(U("中文 -ERR").toUtf8()), U("中文 -ERR"));
    EXPECT_EQ(DecodeUnlabelled(In("BIG5", "信箱已滿")), U("信箱已滿"));
    // Big5 reads most GBK byte pairs as other characters; é (four bytes) and 丂 (lead
    // byte 0x81) are outside Big5 altogether.
    EXPECT_EQ(DecodeUnlabelled(In("GB18030", "café 丂")), U("café 丂"));
    EXPECT_EQ(DecodeUnlabelled("plain ASCII"), U("plain ASCII"));
}

namespace {

struct SizeCase {
    const char* name;
    qint64 bytes;
    const char* text;
};

class HumanSizeCases : public testing::TestWithParam<SizeCase> {};

}  // namespace

TEST_P(HumanSizeCases, Text)
{
    EXPECT_EQ(HumanSize(GetParam().bytes), U(GetParam().text));
}

// 12595 / 1024 is 12.2998, shown as 12.3. 1048575 is one byte short of a megabyte and would round
// to "1024.0 KB", so it has to move up to "1.0 MB". GB is the largest unit, so a terabyte does
// read "1024.0 GB". A size of -1 means unknown and gives an empty text.
INSTANTIATE_TEST_SUITE_P(Sizes, HumanSizeCases,
                         testing::Values(SizeCase{"Unknown", -1, ""}, SizeCase{"Zero", 0, "0 B"},
                                         SizeCase{"Bytes", 1023, "1023 B"},
                                         SizeCase{"OneKilobyte", 1024, "1.0 KB"},
                                         SizeCase{"Kilobytes", 12595, "12.3 KB"},
                                         SizeCase{"RoundsUpToMegabyte", 1048575, "1.0 MB"},
                                         SizeCase{"Megabytes", 5 * 1048576 + 524288, "5.5 MB"},
                                         SizeCase{"Gigabytes", 3LL * 1073741824, "3.0 GB"},
                                         SizeCase{"Terabyte", 1099511627776LL, "1024.0 GB"}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

struct DateCase {
    const char* name;
    QByteArray value;
    const char* text;
};

class LocalDateCases : public testing::TestWithParam<DateCase> {};

}  // namespace

// 09:15 at -0500 is 14:15 UTC and 22:15 at UTC+8; EST is the same offset by name, so both cases
// expect one result. A blank value gives an empty text, and one that is no date comes back without
// its line end.
TEST_P(LocalDateCases, Text)
{
    EXPECT_EQ(LocalDateText(GetParam().value), U(GetParam().text));
}

// The test process runs at UTC+8.
INSTANTIATE_TEST_SUITE_P(
    Dates, LocalDateCases,
    testing::Values(DateCase{"Rfc5322", " Wed, 16 Dec 2026 05:05:00 +0000\r\n", "2026-12-16 13:05"},
                    DateCase{"OtherZone", "Tue, 3 Dec 2024 09:15:00 -0500", "2024-12-03 22:15"},
                    DateCase{"NamedZone", "3 Dec 2024 09:15 EST", "2024-12-03 22:15"},
                    DateCase{"Absent", "", ""}, DateCase{"Blank", " \r\n", ""},
                    DateCase{"NotADate", "sometime\r\n", "sometime"}),
    [](const testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });
