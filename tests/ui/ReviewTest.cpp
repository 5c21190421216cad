// SPDX-License-Identifier: GPL-3.0-or-later
// Reviewing a mailbox through the real window against the real Dovecot: previews of the
// kinds of mail people get (only TOP goes out, never RETR), "more" up to its cap, the
// row tooltips, undoing this session's deletions, keep-alive, and ticks that survive a
// lost connection.

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "Pop3Server.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "preview/MessagePreview.h"
#include "toolkit/ToolkitText.h"
#include "ui/PreviewWindow.h"
#include "ui/SessionReview.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;

namespace {

std::string Account(const std::string& user)
{
    return "Review;127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";" + user + ";" +
           pt::UserPassword(user) + "\r\n";
}

// A short message with a Message-ID (unless `id` is empty) and a subject of its own.
std::string Mail(const std::string& id, const std::string& subject,
                 const std::string& body = "body\r\n")
{
    return (id.empty() ? "" : "Message-ID: <" + id + "@review.test>\r\n") +
           "From: Sender <sender@example.com>\r\nDate: Tue, 15 Dec 2026 09:30:00 "
           "+0000\r\nSubject: " +
           subject + "\r\n\r\n" + body;
}

// The lines Dovecot logged for the end of a session of `user`, oldest first.
std::vector<std::string> Logouts(const std::string& user)
{
    QFile log(QString::fromStdString(pt::DovecotDir() + "/log/dovecot.log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    std::vector<std::string> lines;
    const QByteArray tag = QByteArray::fromStdString("pop3(" + user + ")");
    while (!log.atEnd()) {
        const QByteArray line = log.readLine();
        if (line.contains(tag) && line.contains("Disconnected"))
            lines.push_back(line.trimmed().toStdString());
    }
    return lines;
}

std::string LastLogout(const std::string& user)
{
    const std::vector<std::string> lines = Logouts(user);
    return lines.empty() ? "no logout logged" : lines.back();
}

}  // namespace

class ReviewTest : public ReviewUiTest {
protected:
    void StartWithMailbox(const std::string& user, const std::vector<std::string>& messages)
    {
        pt::ResetMailbox(user, messages);
        StartWith(Account(user));
    }
    void Connect()
    {
        Form1->l1->Click();
        Form2->SelectAccount(0);
        Form2->b1->click();
        ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        ASSERT_TRUE(Form1->l3->isEnabled()) << Form1->tb2->Panel(1)->toolTip().toStdString();
    }
    void EndConnection()
    {
        Form1->l3->trigger();
        ASSERT_FALSE(Form2->pop3->Connected());
    }
    // The numbers of the rows, as the third column shows them, and which are ticked.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < Form1->li1->Count(); ++i)
            rows.push_back(Form1->li1->SubItem(i, 1) + (Form1->li1->Checked(i) ? "+" : ""));
        return rows;
    }
    TPreviewWindow* Preview() const { return Form1->PreviewWindow(); }
};

// ---------------------------------------------------------------------------------------
// Preview of each kind of mail, through the menu item.

struct PreviewCase {
    const char* name;
    std::string message;
    const char* subject;  // UTF-8, as the window shows it
    const char* text;     // UTF-8, a part of the text the window shows
    const char* notText;  // UTF-8, what must not be shown; "" for nothing
    const char* attachment;
};

void PrintTo(const PreviewCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kHead =
    "Message-ID: <p@review.test>\r\nFrom: =?big5?B?uXfE/Q==?= <ming@example.tw>\r\n"
    "To: you@example.com\r\nDate: Tue, 15 Dec 2026 09:30:00 +0000\r\nMIME-Version: 1.0\r\n";

const PreviewCase kPreviewCases[] = {
    {"plain", kHead + "Subject: Plain note\r\n\r\nThe plain body.\r\n", "Plain note",
     "The plain body.", "", ""},
    {"multipart_alternative_shows_the_plain_part",
     kHead + "Subject: Both\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n"
             "Content-Type: text/plain; charset=us-ascii\r\n\r\nPlain part wins\r\n--b1\r\n"
             "Content-Type: text/html; charset=us-ascii\r\n\r\n<p>HTML part</p>\r\n--b1--\r\n",
     "Both", "Plain part wins", "HTML part", ""},
    {"html_only_as_plain_text",
     kHead + "Subject: Html\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
             "<html><head><style>@import url(file:///dev/zero);</style></head>"
             "<body><p>Only <b>HTML</b> here</p><img src=\"file:///etc/passwd\"></body></html>\r\n",
     "Html", "Only HTML here", "<b>", ""},
    {"big5_labelled",
     kHead + "Subject: =?big5?B?uXfE/Q==?=\r\nContent-Type: text/plain; charset=big5\r\n"
             "Content-Transfer-Encoding: "
             "8bit\r\n\r\n\xA4\xA4\xA4\xE5\xA4\xBA\xAE\x65\xB4\xFA\xB8\xD5\r\n",
     "預覽", "中文內容測試", "", ""},
    {"gb2312_labelled",
     kHead + "Subject: GB\r\nContent-Type: text/plain; charset=gb2312\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\nvPLM5dbQzsSy4srU\r\n",
     "GB", "简体中文测试", "", ""},
    {"base64_attachment_named",
     kHead + "Subject: Report\r\nContent-Type: multipart/mixed; boundary=\"m1\"\r\n\r\n--m1\r\n"
             "Content-Type: text/plain\r\n\r\nSee attached.\r\n--m1\r\n"
             "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
             "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJeLjz9MK\r\n--m1--\r\n",
     "Report", "See attached.", "JVBERi0", "report.pdf"},
};

class PreviewKindTest : public ReviewTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewKindTest, ShowsHeadersTextAndAttachmentsWithTopOnly)
{
    const PreviewCase& c = GetParam();
    StartWithMailbox("user5", {Mail("first", "first"), c.message});
    Connect();
    EXPECT_TRUE(Form1->l4->isEnabled());  // the first row, current and selected
    SelectRow(1);
    ASSERT_TRUE(Form1->l4->isEnabled());
    Form1->l4->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_NE(Preview(), nullptr);
    EXPECT_TRUE(Preview()->isVisible());
    EXPECT_TRUE(Form1->isEnabled());  // not modal
    EXPECT_EQ(Preview()->Number(), 2);
    EXPECT_EQ(Preview()->subjectValue->text(), U(c.subject));
    EXPECT_TRUE(Preview()->fromValue->text().contains(U("預覽")))
        << Preview()->fromValue->text().toStdString();
    EXPECT_TRUE(Preview()->fromValue->text().contains("ming@example.tw"));
    EXPECT_EQ(Preview()->sizeValue->text(), HumanSize(static_cast<qint64>(c.message.size())));
    const QString text = Preview()->textView->toPlainText();
    EXPECT_TRUE(text.contains(U(c.text))) << text.toStdString();
    if (*c.notText) {
        EXPECT_FALSE(text.contains(U(c.notText))) << text.toStdString();
    }
    if (*c.attachment) {
        EXPECT_FALSE(
            Preview()->attachmentList->findItems(U(c.attachment), Qt::MatchContains).isEmpty());
    }
    EXPECT_FALSE(Preview()->moreButton->isEnabled());  // the whole message came
    EndConnection();
    // Two summaries and one preview; nothing was downloaded whole.
    const std::string logout = LastLogout("user5");
    EXPECT_NE(logout.find("top=3/"), std::string::npos) << logout;
    EXPECT_NE(logout.find("retr=0/0"), std::string::npos) << logout;
}

INSTANTIATE_TEST_SUITE_P(Review, PreviewKindTest, ::testing::ValuesIn(kPreviewCases),
                         [](const auto& info) { return std::string(info.param.name); });

// F3 on the list and a double-click on a row do what the menu item does; another message
// replaces the content of the one window.
TEST_F(ReviewTest, F3AndDoubleClickPreviewInOneWindow)
{
    StartWithMailbox("user5",
                     {Mail("a", "alpha", "first text\r\n"), Mail("b", "beta", "second text\r\n")});
    Connect();
    SelectRow(0);
    QTest::keyClick(Form1->li1, Qt::Key_F3);
    ASSERT_NE(Preview(), nullptr);
    EXPECT_EQ(Preview()->Number(), 1);
    EXPECT_TRUE(Preview()->textView->toPlainText().contains("first text"));
    TPreviewWindow* window = Preview();
    SelectRow(1);
    const QRect cell = Form1->li1->visualRect(Form1->li1->model()->index(1, 0));
    // A double-click begins with a click, as the mouse sends it.
    QTest::mouseClick(Form1->li1->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(Form1->li1->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(Preview(), window);
    EXPECT_EQ(Preview()->Number(), 2);
    EXPECT_TRUE(Preview()->textView->toPlainText().contains("second text"));
    EXPECT_TRUE(boxes.empty());
    EndConnection();
    EXPECT_FALSE(Preview()->isVisible());  // its message belonged to the session
    EXPECT_FALSE(Form1->l4->isEnabled());
}

// Right after the login the first row is current and selected: F3 previews it at once.
// The keys act on the current row, also when the selection is elsewhere, and rows that an
// undo brings back to an empty list start with the first one current again.
TEST_F(ReviewTest, F3RightAfterTheLoginAndOnTheCurrentRow)
{
    StartWithMailbox("user5",
                     {Mail("a", "alpha", "first text\r\n"), Mail("b", "beta", "second text\r\n")});
    Connect();
    EXPECT_EQ(Form1->li1->CurrentRow(), 0);
    EXPECT_EQ(Form1->li1->SelectedRows(), std::vector<int>{0});
    EXPECT_TRUE(Form1->l4->isEnabled());
    Form1->li1->setFocus();
    QTest::keyClick(Form1->li1, Qt::Key_F3);
    ASSERT_NE(Preview(), nullptr);
    EXPECT_EQ(Preview()->Number(), 1);

    // Ctrl+Down moves the focus frame and leaves the selection on the first row.
    QTest::keyClick(Form1->li1, Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(Form1->li1->CurrentRow(), 1);
    ASSERT_EQ(Form1->li1->SelectedRows(), std::vector<int>{0});
    QTest::keyClick(Form1->li1, Qt::Key_F3);
    EXPECT_EQ(Preview()->Number(), 2);

    Form1->l2->trigger();  // nothing ticked: every row goes
    ASSERT_EQ(Form1->li1->Count(), 0);
    EXPECT_FALSE(Form1->l4->isEnabled());
    Form1->l5->trigger();
    ASSERT_EQ(Form1->li1->Count(), 2);
    EXPECT_EQ(Form1->li1->CurrentRow(), 0);
    EXPECT_EQ(Form1->li1->SelectedRows(), std::vector<int>{0});
    Form1->l4->trigger();
    EXPECT_EQ(Preview()->Number(), 1);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EndConnection();
}

// "More" doubles the line limit up to 5,000 lines and then offers no more.
TEST_F(ReviewTest, MoreDoublesTheLinesUpToTheCap)
{
    std::string body;
    for (int i = 1; i <= 6000; ++i) body += "line " + std::to_string(i) + "\r\n";
    StartWithMailbox("user5", {Mail("long", "long", body)});
    Connect();
    SelectRow(0);
    Form1->l4->trigger();
    ASSERT_NE(Preview(), nullptr);
    std::vector<int> lastLines;
    for (int round = 0; round < 10; ++round) {
        const QString text = Preview()->textView->toPlainText();
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        int last = 0;
        for (const QString& line : lines)
            if (line.startsWith("line ")) last = line.mid(5).toInt();
        lastLines.push_back(last);
        if (!Preview()->moreButton->isEnabled()) break;
        Preview()->moreButton->click();
    }
    EXPECT_EQ(lastLines, (std::vector<int>{200, 400, 800, 1600, 3200, 5000}));
    EXPECT_TRUE(boxes.empty());
    EndConnection();
    const std::string logout = LastLogout("user5");
    EXPECT_NE(logout.find("top=7/"), std::string::npos) << logout;
    EXPECT_NE(logout.find("retr=0/0"), std::string::npos) << logout;
}

// The preview of a message that another session removed: the server's line in the
// window, no box, the session goes on.
TEST_F(ReviewTest, RefusedPreviewShowsTheServersLineInTheWindow)
{
    StartWithMailbox("user5", {Mail("a", "alpha")});
    Connect();
    SelectRow(0);
    Form2->pop3->DeleteMailMessage(1);  // this session marked it: TOP must be refused
    Form1->l4->trigger();
    ASSERT_NE(Preview(), nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Preview()->isVisible());
    EXPECT_TRUE(Preview()->textView->toPlainText().contains("-ERR"))
        << Preview()->textView->toPlainText().toStdString();
    EXPECT_TRUE(Form2->pop3->Connected());
    EXPECT_TRUE(Form1->l3->isEnabled());
    Form2->pop3->Reset();
    EndConnection();
}

// ---------------------------------------------------------------------------------------
// Row tooltips: from the summary already fetched, nothing more asked.

TEST_F(ReviewTest, RowTooltipShowsSizeLocalDateAndWholeSender)
{
    const std::string m =
        "Message-ID: <t@review.test>\r\nFrom: =?big5?B?uXfE/Q==?=\r\n <ming.wang@example.tw>\r\n"
        "Date: Tue, 15 Dec 2026 09:30:00 +0000\r\nSubject: tip\r\n\r\n" +
        std::string(3000, 'x') + "\r\n";
    StartWithMailbox("user5", {m, "Subject: no date or sender\r\n\r\nx\r\n"});
    Connect();
    const QString tip = Form1->li1->RowToolTip(0);
    EXPECT_TRUE(tip.contains(HumanSize(static_cast<qint64>(m.size())))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(LocalDateText("Tue, 15 Dec 2026 09:30:00 +0000")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(U("預覽"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains("ming.wang@example.tw")) << tip.toStdString();
    EXPECT_EQ(Form1->li1->model()->index(0, 2).data(Qt::ToolTipRole).toString(), tip);
    EXPECT_FALSE(Form1->li1->RowToolTip(1).isEmpty());
    // The cells are the ones the list always showed.
    EXPECT_EQ(Form1->li1->columnCount(), 3);
    EXPECT_EQ(Form1->li1->SubItem(0, 1), "1");
    EndConnection();
    const std::string logout = LastLogout("user5");
    EXPECT_NE(logout.find("top=2/"), std::string::npos) << logout;
}

// ---------------------------------------------------------------------------------------
// Raw 8-bit headers of an old Western mailer, read in the session's charset: the account's
// charset= option, else the locale's. The row, its tooltip and the preview agree.

struct SessionCharsetCase {
    const char* name;
    const char* option;  // after the password; "" for none
    const char* lcAll;   // LC_ALL while the session starts
};

void PrintTo(const SessionCharsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionCharsetTest : public ReviewTest,
                           public ::testing::WithParamInterface<SessionCharsetCase> {
protected:
    void SetUp() override
    {
        ReviewTest::SetUp();
        oldLcAll_ = qgetenv("LC_ALL");
        hadLcAll_ = qEnvironmentVariableIsSet("LC_ALL");
    }
    void TearDown() override
    {
        if (hadLcAll_)
            qputenv("LC_ALL", oldLcAll_);
        else
            qunsetenv("LC_ALL");
        ReviewTest::TearDown();
    }

private:
    QByteArray oldLcAll_;
    bool hadLcAll_ = false;
};

TEST_P(SessionCharsetTest, RowTooltipAndPreviewAgree)
{
    const SessionCharsetCase& c = GetParam();
    const std::string mail =
        "Message-ID: <w@review.test>\r\nFrom: J\xFCrgen M\xFCller <j@example.de>\r\n"
        "Date: Mittwoch n\xE4"
        "chste Woche\r\nSubject: Die Hasen und die Fr\xF6sche\r\n\r\n"
        "Gr\xFC\xDF"
        "e an die fianc\xE9"
        "e.\r\n";
    pt::ResetMailbox("user5", {mail});
    std::string line = Account("user5");
    line.insert(line.size() - 2, *c.option ? std::string(";") + c.option : std::string());
    StartWith(line);
    qputenv("LC_ALL", c.lcAll);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 1);
    EXPECT_EQ(Form1->li1->CaptionText(0), U(" Die Hasen und die Frösche"));
    EXPECT_EQ(Form1->li1->SubItemText(0, 0), U(" Jürgen Müller <j@example.de>"));
    const QString tip = Form1->li1->RowToolTip(0);
    EXPECT_TRUE(tip.contains(U("Jürgen Müller <j@example.de>"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(U("Mittwoch nächste Woche"))) << tip.toStdString();

    Form1->l4->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_NE(Preview(), nullptr);
    EXPECT_EQ(Preview()->subjectValue->text(), Form1->li1->CaptionText(0).trimmed());
    EXPECT_EQ(Preview()->fromValue->text(), Form1->li1->SubItemText(0, 0).trimmed());
    EXPECT_EQ(Preview()->dateValue->text(), U("Mittwoch nächste Woche"));
    EXPECT_TRUE(Preview()->textView->toPlainText().contains(U("Grüße an die fiancée.")))
        << Preview()->textView->toPlainText().toStdString();
    EndConnection();
}

INSTANTIATE_TEST_SUITE_P(Review, SessionCharsetTest,
                         ::testing::Values(SessionCharsetCase{"AccountOption",
                                                              "charset=windows-1252", "C.UTF-8"},
                                           SessionCharsetCase{"Locale", "", "de_DE.UTF-8"},
                                           SessionCharsetCase{"AccountOptionOverLocale",
                                                              "charset=latin1", "zh_TW.UTF-8"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without either, the local code page reads such bytes, as it always did.
TEST_F(ReviewTest, RawHeaderInTheLocalCodePageByDefault)
{
    StartWithMailbox("user5", {"Message-ID: <b@review.test>\r\nSubject: \xA4\xA4\xA4\xE5\r\n\r\n"
                               "\xA4\xA4\xA4\xE5\xA4\xBA\xAE\x65\r\n"});
    Connect();
    EXPECT_EQ(Form1->li1->CaptionText(0), U(" 中文"));
    Form1->l4->trigger();
    ASSERT_NE(Preview(), nullptr);
    EXPECT_EQ(Preview()->subjectValue->text(), U("中文"));
    EXPECT_TRUE(Preview()->textView->toPlainText().contains(U("中文內容")));
    EndConnection();
}

// ---------------------------------------------------------------------------------------
// Rows in Unicode: what Big5 lacks shows as itself, as the preview shows it, and survives
// a deletion taken back.

TEST_F(ReviewTest, RowsShowEveryCharacterAsThePreviewDoes)
{
    const std::vector<std::string> mails = {
        "Message-ID: <k@review.test>\r\n"
        "From: =?ks_c_5601-1987?B?sei5zrz2ICjR0drC4qop?= <kim@example.kr>\r\n"
        "Subject: =?utf-8?B?QWI=?= =?utf-8?B?Q2Q=?=\r\n\r\nx\r\n",
        "Message-ID: <j@review.test>\r\nFrom: =?shift_jis?B?jlKTY5G+mFk=?= <yamada@example.jp>\r\n"
        "Subject: =?ISO-2022-JP?B?GyRCRDkkJDdvTD4lRiU5JUgbKEI=?=\r\n\r\nx\r\n",
        "Message-ID: <c@review.test>\r\nFrom: \xA4\xFD\xA4\x70\xA9\xFA <wang@example.tw>\r\n"
        "Subject: \xE6\x9C\x83\xE8\xAD\xB0 \xF0\x9F\x98\x80\r\n\r\nx\r\n"};
    StartWithMailbox("user5", mails);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 3);
    // The blank after the colon stays in front, as the rows always showed it.
    EXPECT_EQ(Form1->li1->CaptionText(0), U(" AbCd"));
    EXPECT_EQ(Form1->li1->SubItemText(0, 0), U(" 김민수 (金敏洙) <kim@example.kr>"));
    EXPECT_EQ(Form1->li1->CaptionText(1), U(" 長い件名テスト"));
    EXPECT_EQ(Form1->li1->SubItemText(1, 0), U(" 山田太郎 <yamada@example.jp>"));
    EXPECT_EQ(Form1->li1->CaptionText(2), U(" 會議 😀"));
    EXPECT_EQ(Form1->li1->SubItemText(2, 0), U(" 王小明 <wang@example.tw>"));
    EXPECT_TRUE(Form1->li1->RowToolTip(0).contains(U("김민수")))
        << Form1->li1->RowToolTip(0).toStdString();
    for (int i = 0; i < 3; ++i) {
        const TMessagePreview p = ReadMessagePreview(QByteArray::fromStdString(mails[i]));
        EXPECT_EQ(Form1->li1->CaptionText(i).trimmed(), p.Subject);
        EXPECT_EQ(Form1->li1->SubItemText(i, 0).trimmed(), p.From);
    }
    Form1->li1->SetChecked(2, true);
    Form1->l2->trigger();
    ASSERT_EQ(Form1->li1->Count(), 1);
    Form1->l5->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 3);
    EXPECT_EQ(Form1->li1->SubItemText(0, 0), U(" 김민수 (金敏洙) <kim@example.kr>"));
    EXPECT_EQ(Form1->li1->CaptionText(1), U(" 長い件名テスト"));
    EndConnection();
}

// ---------------------------------------------------------------------------------------
// Undo: RSET brings back every row deleted in this session, at its place, unchecked.

struct UndoCase {
    const char* name;
    std::string ticks;        // "1"/"0" per message 1..5 before the first delete
    std::string secondTicks;  // after the undo, ticks for a second delete; "" for none
    std::vector<std::string> rowsAfterUndo;
    std::vector<std::string> left;  // Message-IDs on the server after QUIT
};

void PrintTo(const UndoCase& c, std::ostream* os)
{
    *os << c.name;
}

const UndoCase kUndoCases[] = {
    {"nothing_ticked",
     "00000",
     "",
     {"1", "2", "3", "4", "5"},
     {"<u1@review.test>", "<u2@review.test>", "<u3@review.test>", "<u4@review.test>",
      "<u5@review.test>"}},
    {"ends_ticked",
     "10001",
     "",
     {"1+", "2", "3", "4", "5+"},
     {"<u1@review.test>", "<u2@review.test>", "<u3@review.test>", "<u4@review.test>",
      "<u5@review.test>"}},
    {"every_other_ticked_then_deleted_again",
     "01010",
     "00111",
     {"1", "2+", "3", "4+", "5"},
     {"<u3@review.test>", "<u4@review.test>", "<u5@review.test>"}},
    {"all_deleted_the_second_time", "11011", "00000", {"1+", "2+", "3", "4+", "5+"}, {}},
};

class UndoTest : public ReviewTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(UndoTest, RowsComeBackAndOnlyTheLastDeletionsAreCarriedOut)
{
    const UndoCase& c = GetParam();
    std::vector<std::string> mails;
    for (int n = 1; n <= 5; ++n)
        mails.push_back(Mail("u" + std::to_string(n), "undo " + std::to_string(n)));
    StartWithMailbox("user6", mails);
    Connect();
    EXPECT_FALSE(Form1->l5->isEnabled());
    for (int i = 0; i < 5; ++i) Form1->li1->SetChecked(i, c.ticks[static_cast<size_t>(i)] == '1');
    Form1->l2->trigger();
    const bool deletedSome = c.ticks != "11111";
    EXPECT_EQ(Form1->l5->isEnabled(), deletedSome);
    Form1->l5->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Rows(), c.rowsAfterUndo);
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有5封郵件"));
    EXPECT_FALSE(Form1->l5->isEnabled());
    // A row that came back is previewed, deleted and restored like any other.
    EXPECT_FALSE(Form1->li1->RowToolTip(2).isEmpty());
    if (!c.secondTicks.empty()) {
        for (int i = 0; i < 5; ++i)
            Form1->li1->SetChecked(i, c.secondTicks[static_cast<size_t>(i)] == '1');
        Form1->l2->trigger();
        EXPECT_TRUE(Form1->l5->isEnabled());
    }
    EndConnection();
    EXPECT_EQ(pt::MessageIdsOnServer("user6", pt::UserPassword("user6")), c.left);
}

INSTANTIATE_TEST_SUITE_P(Review, UndoTest, ::testing::ValuesIn(kUndoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Keep-alive: after the silence, NOOP, again and again, while the user only looks.

TEST_F(ReviewTest, NoopAfterSilenceAgainAndAgain)
{
    TSessionReview::KeepAliveMs = 200;
    StartWithMailbox("user7", {Mail("k", "keep")});
    std::vector<std::string> statuses;
    Connect();
    // How the session is protected; a NOOP that succeeds leaves it as it is.
    const QString sessionTip = Form1->tb2->Panel(1)->toolTip();
    Form2->pop3->ReportLevel = 8;
    Form2->pop3->OnStatus = [&](QObject*, const std::string& s) { statuses.push_back(s); };
    QElapsedTimer waited;
    waited.start();
    const auto noops = [&] { return std::count(statuses.begin(), statuses.end(), "Transaction"); };
    // The last NOOP's reply is in once the client is idle again.
    ASSERT_TRUE(WaitUntil([&] { return noops() >= 3 && !Form2->pop3->Busy(); }, 10000));
    // Each NOOP is one command and one positive reply; nothing else was asked, and no
    // NOOP came before its silence.
    const auto replies = std::count_if(statuses.begin(), statuses.end(),
                                       [](const std::string& s) { return s.rfind("+OK", 0) == 0; });
    EXPECT_EQ(noops(), replies);
    EXPECT_LE(noops(), waited.elapsed() / 200 + 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(), sessionTip);
    Form2->pop3->OnStatus = nullptr;
    Form2->pop3->ReportLevel = 0;
    EndConnection();
}

// ---------------------------------------------------------------------------------------
// Ticks that survive a lost connection, matched by Message-ID and size, or by the whole
// header and size.

struct RestoreCase {
    const char* name;
    std::vector<std::string> before;  // the mailbox of the first session
    std::string ticks;                // per row of the first session
    std::vector<std::string> after;   // the mailbox when the user connects again
    std::vector<std::string> rows;    // "subject" with "+" when ticked, second session
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

const RestoreCase kRestoreCases[] = {
    {"same_messages",
     {Mail("r1", "one"), Mail("r2", "two"), Mail("r3", "three")},
     "101",
     {Mail("r1", "one"), Mail("r2", "two"), Mail("r3", "three")},
     {" one+", " two", " three+"}},
    {"some_deleted_meanwhile",
     {Mail("r1", "one"), Mail("r2", "two"), Mail("r3", "three"), Mail("r4", "four")},
     "0101",
     {Mail("r1", "one"), Mail("r4", "four")},
     {" one", " four+"}},
    {"new_ones_arrived",
     {Mail("r1", "one"), Mail("r2", "two")},
     "11",
     {Mail("r0", "zero"), Mail("r1", "one"), Mail("r2", "two"), Mail("r5", "five")},
     {" zero", " one+", " two+", " five"}},
    {"without_message_id_by_header",
     {Mail("", "plain a"), Mail("", "plain b"), Mail("", "plain c")},
     "010",
     {Mail("", "plain a"), Mail("", "plain b"), Mail("", "plain c")},
     {" plain a", " plain b+", " plain c"}},
    {"same_id_different_sizes",
     {Mail("dup", "short", "x\r\n"), Mail("dup", "long", "xxxxxxxxxxxx\r\n")},
     "01",
     {Mail("dup", "short", "x\r\n"), Mail("dup", "long", "xxxxxxxxxxxx\r\n")},
     {" short", " long+"}},
};

class RestoreTest : public ReviewTest, public ::testing::WithParamInterface<RestoreCase> {
protected:
    std::vector<std::string> Subjects() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < Form1->li1->Count(); ++i)
            rows.push_back(Form1->li1->Caption(i) + (Form1->li1->Checked(i) ? "+" : ""));
        return rows;
    }
};

TEST_P(RestoreTest, TicksComeBackAfterALostConnection)
{
    const RestoreCase& c = GetParam();
    StartWithMailbox("user8", c.before);
    Connect();
    for (size_t i = 0; i < c.ticks.size(); ++i)
        Form1->li1->SetChecked(static_cast<int>(i), c.ticks[i] == '1');
    // The connection goes (a laptop sleeps), and the user ends the session.
    const size_t logouts = Logouts("user8").size();
    Form2->pop3->Abort();
    EndConnection();
    ASSERT_EQ(Form1->li1->Count(), 0);
    // Dovecot ends the dropped session by itself; the mailbox is changed meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return Logouts("user8").size() > logouts; }, 5000));
    EXPECT_NE(LastLogout("user8").find("del=0/"), std::string::npos) << LastLogout("user8");
    pt::ResetMailbox("user8", c.after);
    Connect();
    EXPECT_EQ(Subjects(), c.rows);
    // After a QUIT the server confirmed, the next session starts with cleared boxes.
    EndConnection();
    Connect();
    for (const std::string& row : Subjects()) EXPECT_EQ(row.back() == '+', false) << row;
    EndConnection();
}

INSTANTIATE_TEST_SUITE_P(Review, RestoreTest, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another account's session does not get the ticks.
TEST_F(ReviewTest, TicksStayWithTheirAccount)
{
    pt::ResetMailbox("user7", {Mail("s1", "same"), Mail("s2", "same too")});
    pt::ResetMailbox("user8", {Mail("s1", "same"), Mail("s2", "same too")});
    StartWith(Account("user7") + Account("user8"));
    Connect();  // user7
    Form1->li1->SetChecked(0, true);
    Form2->pop3->Abort();
    Form1->l3->trigger();
    Form1->l1->Click();
    Form2->SelectAccount(1);
    Form2->b1->click();
    ASSERT_EQ(Form1->li1->Count(), 2);
    EXPECT_FALSE(Form1->li1->Checked(0));
    Form1->l3->trigger();
    Form1->l1->Click();
    Form2->SelectAccount(0);
    Form2->b1->click();
    ASSERT_EQ(Form1->li1->Count(), 2);
    EXPECT_TRUE(Form1->li1->Checked(0));
    EXPECT_FALSE(Form1->li1->Checked(1));
    Form1->l3->trigger();
}

// The two items come after the first three and a line; they are enabled only for a
// session, the preview only with a current row, and F3 does nothing without them.
TEST_F(ReviewTest, MenuItemsAfterALineAndOnlyForASession)
{
    StartWithMailbox("user5", {Mail("a", "alpha")});
    const QList<QAction*> items = Form1->l0->actions();
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(items[0], Form1->l1);
    EXPECT_EQ(items[2], Form1->l3);
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4]->text(), U("預覽郵件(&4)"));
    EXPECT_EQ(items[5]->text(), U("復原刪除(&5)"));
    // Pre-sorting's commands after a line of their own, with the keys mail programs give them.
    EXPECT_TRUE(items[6]->isSeparator());
    const QList<QAction*> sorting = {Form1->l6, Form1->l7, Form1->l8, Form1->l9};
    EXPECT_EQ(items.mid(7), sorting);
    EXPECT_EQ(Form1->l6->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    EXPECT_EQ(Form1->l7->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+J")));
    EXPECT_FALSE(Form1->l4->isEnabled());
    EXPECT_FALSE(Form1->l5->isEnabled());
    for (QAction* item : sorting) EXPECT_FALSE(item->isEnabled());
    QTest::keyClick(Form1->li1, Qt::Key_F3);
    EXPECT_EQ(Preview(), nullptr);
    Connect();
    EXPECT_TRUE(Form1->l4->isEnabled());
    EXPECT_FALSE(Form1->l5->isEnabled());
    // Without a selection the current row is still there for the keys.
    Form1->li1->clearSelection();
    EXPECT_TRUE(Form1->l4->isEnabled());
    for (QAction* item : sorting) EXPECT_TRUE(item->isEnabled());
    EndConnection();
    EXPECT_FALSE(Form1->l4->isEnabled());
    for (QAction* item : sorting) EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(Form1->l5->isEnabled());
    EXPECT_TRUE(boxes.empty());
}
