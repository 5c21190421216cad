// SPDX-License-Identifier: GPL-3.0-or-later
// The account manager: what it shows of the file and what a save writes.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <csignal>
#include <filesystem>

#include "TlsTestServer.h"
#include "UiFixture.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;

class AccountManagerTest : public UiTest {
protected:
    void Open() { Form1->f1->Click(); }
    void Save() { Form3->Button1->click(); }
    void TypeAtEnd(const QString& text)
    {
        QTextCursor c = Form3->m1->textCursor();
        c.movePosition(QTextCursor::End);
        Form3->m1->setTextCursor(c);
        Form3->m1->insertPlainText(text);
    }
};

struct SaveCase {
    const char* name;
    std::string file;      // as on disk before
    std::string typed;     // typed at the end of the text (UTF-8)
    std::string expected;  // on disk after save
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountManagerSave : public AccountManagerTest,
                           public ::testing::WithParamInterface<SaveCase> {};

TEST_P(AccountManagerSave, WritesTheTextWithCrLfBetweenLines)
{
    const SaveCase& c = GetParam();
    StartWith(c.file);
    Open();
    ASSERT_TRUE(boxes.empty());
    ASSERT_TRUE(Form3->isVisible());
    if (!c.typed.empty()) TypeAtEnd(QString::fromUtf8(c.typed.c_str()));
    Save();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(dir->Read("ovrilo.txt"), c.expected);
}

const SaveCase kSaveCases[] = {
    {"LfLinesBecomeCrLf", "a;h;u;p\nb;h;u\n", "", "a;h;u;p\r\nb;h;u\r\n"},
    {"LoneCrBecomesCrLf", "a;h;u;p\rb;h;u", "", "a;h;u;p\r\nb;h;u"},
    {"LastLineWithoutEndStaysSo", "a;h;u;p\r\nb;h;u", "", "a;h;u;p\r\nb;h;u"},
    {"EnterAddsALineEnd", "a;h;u;p", "\n", "a;h;u;p\r\n"},
    // A damaged file: nothing after its NUL is lost by a save the user made without a
    // change, nor by an edit elsewhere.
    {"NulAndWhatFollowsSurvive", std::string("a;h;u;p\r\nb\0c;d\nx;h;u", 19), "",
     std::string("a;h;u;p\r\nb\0c;d\r\nx;h;u", 20)},
    {"NulSurvivesAnEdit", std::string("a\0b", 3), "\nc;h;u", std::string("a\0b\r\nc;h;u", 10)},
    // Bytes that are no Big5 survive an edit elsewhere and the save.
    {"UndecodableBytesSurvive", "\xA4\xA4;h;u;\x80\xFF\xA4\r\nx;\xC8\x7F;y", "\nnew;h;u",
     "\xA4\xA4;h;u;\x80\xFF\xA4\r\nx;\xC8\x7F;y\r\nnew;h;u"},
    {"ChineseTypedIsBig5", "", "\xE5\xAE\xB6;h;u", "\xAE\x61;h;u"},
    {"ChineseTypedIntoABig5FileIsBig5", "\xAE\x61;h;u\r\n", "\xE5\xAE\xB6;h;u",
     "\xAE\x61;h;u\r\n\xAE\x61;h;u"},
    // A file an editor of today wrote stays UTF-8, whatever is typed into it.
    {"Utf8FileStaysUtf8", "M\xC3\xBCller;h;u;Gr\xC3\xBC\xC3\x9F\x65\n",
     "\xE5\xAE\xB6\xE2\x82\xAC;h;u",
     "M\xC3\xBCller;h;u;Gr\xC3\xBC\xC3\x9F\x65\r\n\xE5\xAE\xB6\xE2\x82\xAC;h;u"},
    {"Utf8ByteOrderMarkIsKept", "\xEF\xBB\xBF\x61;h;u\r\n", "\xC3\xA9;h;u",
     "\xEF\xBB\xBF\x61;h;u\r\n\xC3\xA9;h;u"},
};
INSTANTIATE_TEST_SUITE_P(, AccountManagerSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountManagerTest, NulIsShownAsAPictureThatCanBeDeletedToMendTheFile)
{
    StartWith(std::string("A;h;u;p\r\nB\0C;h;u;p\r\nD;h;u;p", 27));
    // The account list ends at the NUL, as the file is read for logging in.
    Form1->l1->Click();
    ASSERT_EQ(Form2->cb1->count(), 2);
    EXPECT_EQ(Form2->cb1->itemText(1), "B");
    Form2->Button1->click();

    Open();
    const QString shown = Form3->m1->toPlainText();
    EXPECT_EQ(shown, QString::fromUtf8("A;h;u;p\nB\u2400C;h;u;p\nD;h;u;p"));
    // The user deletes the picture: the file is whole again, and every account is listed.
    QTextCursor c = Form3->m1->textCursor();
    c.setPosition(static_cast<int>(shown.indexOf(QChar(0x2400))));
    c.deleteChar();
    Form3->m1->setTextCursor(c);
    Save();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(dir->Read("ovrilo.txt"), "A;h;u;p\r\nBC;h;u;p\r\nD;h;u;p");
    Form1->l1->Click();
    EXPECT_EQ(Form2->cb1->count(), 3);
}

TEST_F(AccountManagerTest, EmptyTextGivesAZeroByteFileThatStillPassesStartUp)
{
    StartWith("a;h;u;p\r\n");
    Open();
    Form3->m1->clear();
    Save();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dir->Read("ovrilo.txt"), "");
    // The connect dialog then offers no accounts.
    Form1->l1->Click();
    EXPECT_EQ(Form2->cb1->count(), 0);
}

TEST_F(AccountManagerTest, SecondLoadLeavesAnEqualTextUntouched)
{
    StartWith("a;h;u;p\r\nb;h;u\r\n");
    Open();
    EXPECT_EQ(Form3->m1->toPlainText(), "a;h;u;p\nb;h;u\n");
    // The first load made the document; the second one would have reset the undo stack.
    QTextCursor c = Form3->m1->textCursor();
    c.setPosition(3);
    Form3->m1->setTextCursor(c);
    Form3->m1->LoadFromFile("ovrilo.txt");
    EXPECT_EQ(Form3->m1->textCursor().position(), 3);
}

TEST_F(AccountManagerTest, CancelAndCloseBoxDropTheEdits)
{
    StartWith("a;h;u;p\r\n");
    Open();
    TypeAtEnd("junk");
    Form3->Button2->click();
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(dir->Read("ovrilo.txt"), "a;h;u;p\r\n");
    Open();
    EXPECT_EQ(Form3->m1->toPlainText(), "a;h;u;p\n");
    TypeAtEnd("junk");
    Form3->close();
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(dir->Read("ovrilo.txt"), "a;h;u;p\r\n");
}

TEST_F(AccountManagerTest, FailedWriteKeepsTheWindowAndTheOldFileWhole)
{
    StartWith("a;h;u;p\r\n");
    Open();
    TypeAtEnd(QString(5000, 'x'));
    // A file size limit stands in for a full disk; it holds for root too.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    Save();
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Error);
    EXPECT_EQ(boxes[0].text, "Stream write error.");
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(Form3->m1->toPlainText().size(), 5008);
    EXPECT_EQ(dir->Read("ovrilo.txt"), "a;h;u;p\r\n");
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir->Path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(AccountManagerTest, FolderThatCannotTakeTheFileFailsTheSave)
{
    StartWith("a;h;u;p\r\n");
    Open();
    // The folder vanished while the window was open.
    std::filesystem::remove(dir->Path() + "/ovrilo.txt");
    std::filesystem::remove(dir->Path());
    Save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot create file ovrilo.txt.");
    EXPECT_TRUE(Form3->isVisible());
}

TEST_F(AccountManagerTest, CharacterBig5CannotHoldFailsTheSaveAndKeepsTheFile)
{
    StartWith("a;h;u;p\r\n");
    Open();
    TypeAtEnd(QString::fromUtf8("\nsmile;h;u;\xF0\x9F\x98\x80"));
    Save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Error);
    EXPECT_TRUE(boxes[0].text.contains("U+1F600")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Line 3")) << boxes[0].text.toStdString();
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(dir->Read("ovrilo.txt"), "a;h;u;p\r\n");
}

TEST_F(AccountManagerTest, CharacterBig5CannotHoldFailsTheSaveOfABig5File)
{
    const std::string big5 = "\xAE\x61;h;u;p\r\n";
    StartWith(big5);
    Open();
    TypeAtEnd(QString::fromUtf8("M\xC3\xBCller;h;u"));
    Save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("U+00FC")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Line 2")) << boxes[0].text.toStdString();
    EXPECT_EQ(dir->Read("ovrilo.txt"), big5);
}

// A file of ASCII alone has no encoding yet: a user whose language is not Chinese gets
// what today's editors write.
TEST_F(AccountManagerTest, AsciiFileBecomesUtf8UnderAWesternLocale)
{
    ovrilo::test::ScopedEnv german("LANG", "de_DE.UTF-8");
    StartWith("a;h;u;p\r\n");
    Open();
    TypeAtEnd(QString::fromUtf8("M\xC3\xBCller;h;u"));
    Save();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(dir->Read("ovrilo.txt"), "a;h;u;p\r\nM\xC3\xBCller;h;u");
}

TEST_F(AccountManagerTest, Utf8FileIsShownAsWrittenHereAndInTheAccountList)
{
    StartWith("\xEF\xBB\xBFM\xC3\xBCller-B\xC3\xBCro;h;u;Gr\xC3\xBC\xC3\x9F\x65\r\n");
    Open();
    EXPECT_EQ(Form3->m1->toPlainText(), QString::fromUtf8("Müller-Büro;h;u;Grüße\n"));
    Form3->Button2->click();
    Form1->l1->Click();
    ASSERT_EQ(Form2->cb1->count(), 1);
    EXPECT_EQ(Form2->cb1->itemText(0), QString::fromUtf8("Müller-Büro"));
    Form2->SelectAccount(0);
    EXPECT_EQ(Form2->t1->text(), QString::fromUtf8("Grüße"));
    Form2->Button1->click();
}

TEST_F(AccountManagerTest, LabelAndButtons)
{
    StartWith("");
    EXPECT_EQ(Form3->windowTitle(), QString::fromUtf8("帳號管理"));
    EXPECT_EQ(Form3->Label1->text(),
              QString::fromUtf8("格式 : 名稱;主機位址;帳號;密碼") + QString(27, ' '));
    EXPECT_EQ(Form3->Button1->text(), QString::fromUtf8("儲存(&S)  "));
    EXPECT_EQ(Form3->Button2->text(), QString::fromUtf8("取消(&C)  "));
}
