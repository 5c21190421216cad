// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window with real widgets: what it shows, the cut note and its button, a
// failure, and a second message replacing the first.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <algorithm>

#include "UiFixture.h"
#include "preview/MessagePreview.h"
#include "ui/PreviewWindow.h"

using namespace uitest;

namespace {

// Raw message bytes go in through ShowMessage, or a server's reply through ShowFailure, and the
// result is read back from the child widgets. These are found by object name, so renaming one such
// as "from" or "cutNote" makes findChild return null here. The fixture gives each test a fresh
// window; OwnerStaysUsable builds a further one with a parent. The message below has encoded words
// in its headers, a UTF-8 text part and a named PDF part, so one call covers header decoding,
// charset and attachment listing.
const QByteArray kMessage =
    "From: =?UTF-8?B?546L5bCP5piO?= <wang@example.com>\r\n"
    "To: lee@example.com\r\n"
    "Cc: =?UTF-8?B?6Zmz5aSn5paH?= <chan@example.com>\r\n"
    "Subject: =?UTF-8?B?5pyD6K2w6YCa55+l?=\r\n"
    "Date: Wed, 16 Dec 2026 05:05:00 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "\xE6\x98\x8E\xE5\xA4\xA9\xE9\x96\x8B\xE6\x9C\x83\xE3\x80\x82\r\n"  // 明天開會。
    "--b\r\n"
    "Content-Type: application/pdf; name=\"agenda.pdf\"\r\n"
    "\r\n"
    "%PDF\r\n"
    "--b--\r\n";

// Texts in row order, so one comparison with a QStringList checks both count and order. The list
// must not be null.
QStringList Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

}  // namespace

class PreviewWindowTest : public UiTest {
protected:
    void TearDown() override
    {
        // Left alone, the member would live until the fixture's destructor, which runs after
        // TearDown; the window has to go before the base class tears down its part.
        window.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<TPreviewWindow> window = std::make_unique<TPreviewWindow>();
};

TEST_F(PreviewWindowTest, ShowsTheFieldsTextAndAttachments)
{
    // The fourth argument says the text was cut, the fifth that more can be fetched; with only the
    // fifth true the button must stay hidden. The size shown comes from the second argument, not
    // from the bytes: 12595 / 1024 = 12.2998, hence 12.3 KB.
    window->ShowMessage(3, 12595, kMessage, false, true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->Number(), 3);
    EXPECT_TRUE(window->windowTitle().contains(U("預覽郵件")));
    EXPECT_EQ(window->findChild<QLineEdit*>("from")->text(), U("王小明 <wang@example.com>"));
    EXPECT_EQ(window->findChild<QLineEdit*>("to")->text(), U("lee@example.com"));
    EXPECT_EQ(window->findChild<QLineEdit*>("cc")->text(), U("陳大文 <chan@example.com>"));
    EXPECT_EQ(window->findChild<QLineEdit*>("subject")->text(), U("會議通知"));
    EXPECT_FALSE(window->findChild<QLineEdit*>("date")->text().isEmpty());
    EXPECT_EQ(window->findChild<QLineEdit*>("size")->text(), U("12.3 KB"));
    // The CRLF before a boundary line belongs to the boundary, so no newline ends the text.
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("text")->toPlainText(), U("明天開會。"));
    EXPECT_EQ(Items(window->findChild<QListWidget*>("attachments")), QStringList{U("agenda.pdf")});
    EXPECT_TRUE(window->findChild<QListWidget*>("attachments")->isVisible());
    // isVisible is also false for a child of a hidden window, so this check relies on the window
    // being visible above.
    EXPECT_FALSE(window->findChild<QLabel*>("cutNote")->isVisible());
    EXPECT_FALSE(window->moreButton->isVisible());
}

TEST_F(PreviewWindowTest, CutTextSaysSoAndOffersMore)
{
    int requests = 0;
    window->OnMoreRequested = [&] { ++requests; };
    window->ShowMessage(1, 500, kMessage, true, true);
    auto* note = window->findChild<QLabel*>("cutNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(U("未下載")));
    ASSERT_EQ(window->findChild<QPushButton*>("more"), window->moreButton);
    EXPECT_TRUE(window->moreButton->isVisible());
    EXPECT_TRUE(window->moreButton->isEnabled());
    QTest::mouseClick(window->moreButton, Qt::LeftButton);
    EXPECT_EQ(requests, 1);

    // At the line cap: still cut, nothing more to fetch.
    window->ShowMessage(1, 500, kMessage, true, false);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(window->moreButton->isVisible());
    EXPECT_FALSE(window->moreButton->isEnabled());
    // A disabled button emits no click, so the count stays at 1.
    QTest::mouseClick(window->moreButton, Qt::LeftButton);
    EXPECT_EQ(requests, 1);
}

TEST_F(PreviewWindowTest, FailureShownInTheWindow)
{
    // Shown first so that the failure has a subject, an attachment and a button to clear away.
    window->ShowMessage(2, 100, kMessage, true, true);
    window->ShowFailure(5, "-ERR [IN-USE] \xE4\xBF\xA1\xE7\xAE\xB1\xE5\xBF\x99\xE7\xA2\x8C\r\n");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Number(), 5);
    const QString text = window->findChild<QPlainTextEdit*>("text")->toPlainText();
    EXPECT_TRUE(text.contains(U("-ERR [IN-USE] 信箱忙碌"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(u'\r')));
    EXPECT_TRUE(window->findChild<QLineEdit*>("subject")->text().isEmpty());
    EXPECT_FALSE(window->moreButton->isVisible());
    EXPECT_FALSE(window->findChild<QListWidget*>("attachments")->isVisible());
}

TEST_F(PreviewWindowTest, SecondMessageReplacesTheFirst)
{
    window->ShowMessage(1, 100, kMessage, true, true);
    // The next ShowMessage has to restore the window as well as refill it.
    window->showMinimized();
    window->ShowMessage(2, 2048, "Subject: second\r\nFrom: b@example.com\r\n\r\nOther text.\r\n",
                        false, false);
    EXPECT_EQ(window->Number(), 2);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->findChild<QLineEdit*>("subject")->text(), U("second"));
    EXPECT_EQ(window->findChild<QLineEdit*>("from")->text(), U("b@example.com"));
    // This message has no Cc, so a field that is not cleared would still show the first one's
    // address.
    EXPECT_TRUE(window->findChild<QLineEdit*>("cc")->text().isEmpty());
    EXPECT_EQ(window->findChild<QLineEdit*>("size")->text(), U("2.0 KB"));
    // Without multipart the final CRLF is part of the body and shows as one newline.
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("text")->toPlainText(), U("Other text.\n"));
    EXPECT_FALSE(window->findChild<QListWidget*>("attachments")->isVisible());
    EXPECT_FALSE(window->findChild<QLabel*>("cutNote")->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().count(window.get()), 1);
}

TEST_F(PreviewWindowTest, OwnerStaysUsable)
{
    QWidget owner;
    owner.show();
    // Owned by its Qt parent: the destructor of owner deletes it when the test ends.
    auto* preview = new TPreviewWindow(&owner);
    preview->ShowMessage(1, 100, kMessage, false, false);
    EXPECT_TRUE(preview->isWindow());
    EXPECT_EQ(preview->parentWidget(), &owner);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(owner.isEnabled());
}

// One endless line, with and without blanks: Qt's layout of a single paragraph of
// megabytes would keep the window busy for minutes, so the window breaks it into lines
// it can lay out, losing nothing of the text.
TEST_F(PreviewWindowTest, EndlessLineIsShownWhole)
{
    // The first unit offers no blank to break at, the second one every five characters.
    for (const QByteArray& unit : {QByteArray("a"), QByteArray("word ")}) {
        QByteArray message = "Content-Type: text/plain\r\n\r\n";
        while (message.size() < 5 * 1024 * 1024) message += unit;
        window->ShowMessage(1, message.size(), message, true, true);
        const QString shown = window->findChild<QPlainTextEdit*>("text")->toPlainText();
        qsizetype longest = 0;
        for (QStringView line : QStringView(shown).split(u'\n'))
            longest = std::max(longest, line.size());
        EXPECT_LE(longest, 10000);
        const QString body = QString::fromLatin1(message.mid(message.indexOf("\r\n\r\n") + 4));
        // Line breaks may only be added: one that replaced a blank would fail here for "word ".
        // The comparison stops at kMaxPreviewText, and startsWith accepts whatever follows.
        EXPECT_TRUE(QString(shown).remove(u'\n').startsWith(body.left(kMaxPreviewText)));
    }
}
