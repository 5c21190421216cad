// SPDX-License-Identifier: GPL-3.0-or-later
// The account file as the windows meet it: lines of every shape, bytes the format does not
// expect, a file that cannot be read or has gone when the dialog opens, a disk that is
// full when the account manager saves.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTextCursor>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "UiFixture.h"
#include "tests/support/FileTesting.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The account names the dialog lists, as the bytes of the file.
std::vector<std::string> Entries()
{
    std::vector<std::string> names;
    for (int i = 0; i < Form2->cb1->count(); ++i)
        names.push_back(Form2->cb1->itemData(i).toByteArray().toStdString());
    return names;
}

std::vector<std::string> BoxTexts(const std::vector<Box>& boxes)
{
    std::vector<std::string> texts;
    for (const Box& b : boxes) texts.push_back(b.text.toStdString());
    return texts;
}

const std::string kListIndex0 = "List index out of bounds (0)";
const std::string kCannotOpen = "Cannot open file ovrilo.txt.";

}  // namespace

// ---------------------------------------------------------------------------------------
// Shapes of the file at start-up: the accounts listed and the error boxes shown.

struct ShapeCase {
    const char* name;
    std::string file;
    std::vector<std::string> entries;
    std::vector<std::string> boxes;
};
inline void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountFileShape : public UiTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(AccountFileShape, ListsTheAccountsBeforeTheFirstBadLine)
{
    const ShapeCase& c = GetParam();
    StartWith(c.file);
    EXPECT_EQ(halts, 0);
    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(BoxTexts(boxes), c.boxes);
    // Opening the dialog reads the file again, with the same outcome.
    boxes.clear();
    Form1->l1->Click();
    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(BoxTexts(boxes), c.boxes);
    Form2->Button1->click();
    EXPECT_TRUE(Form1->isEnabled());
}

const ShapeCase kShapeCases[] = {
    {"ZeroBytes", "", {}, {}},
    {"CrLfLfAndCrEnds", "A;h;u;p\r\nB;h;u\nC;h;u\rD;h;u", {"A", "B", "C", "D"}, {}},
    {"LfCrMakesAnEmptyLine", "A;h;u\n\rB;h;u", {"A"}, {kListIndex0}},
    {"TwoCrLfAtTheEnd", "A;h;u;p\r\n\r\n", {"A"}, {kListIndex0}},
    {"LineOfBlanksOnly", "A;h;u\r\n \t \r\nB;h;u", {"A"}, {kListIndex0}},
    {"LineOver4095BytesIsKeptWhole",
     std::string(5000, 'n') + ";h;u;p\r\nB;h;u;p\r\n",
     {std::string(5000, 'n'), "B"},
     {}},
    {"NulByteEndsTheText", "A;h;u;p\r\nB\0C;h;u;p\r\nD;h;u;p"s, {"A", "B"}, {}},
    {"NulByteFirst", "\0A;h;u;p\r\n"s, {}, {}},
    {"ByteOrderMarkBelongsToTheFirstName", "\xEF\xBB\xBFHome;h;u;p\r\n", {"\xEF\xBB\xBFHome"}, {}},
    {"Bytes80ToFF", "\x80\xff;h;u;p\r\n\xa4\xa4;h;u\r\n", {"\x80\xff", "\xa4\xa4"}, {}},
    {"QuotedNameWithABlank", "\"Home office\";h;u;p", {"Home office"}, {}},
    {"UnclosedQuoteTakesTheRest", "\"Home;h;u;p", {"Home,h,u,p"}, {}},
    {"BlankSplitsAName", "Home office;h;u;p", {"Home"}, {}},
    {"EmptyName", ";h;u;p", {""}, {}},
    {"NameOnly", "Home", {"Home"}, {}},
};
INSTANTIATE_TEST_SUITE_P(, AccountFileShape, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, PasswordOver4095BytesIsCopiedWhole)
{
    StartWith("Home;h;u;" + std::string(6000, 'p') + "\r\n");
    Form1->l1->Click();
    Form2->SelectAccount(0);
    EXPECT_EQ(Form2->t1->text(), QString(6000, 'p'));
    EXPECT_TRUE(boxes.empty());
}

// ---------------------------------------------------------------------------------------
// A file that exists but cannot be read at start-up: the check passes, the load fails.
// This is also what a file that vanishes between the two looks like.

TEST_F(UiTest, UnreadableFileAtStartUpShowsTheOpenErrorAndStartUpGoesOn)
{
    dir->Write("ovrilo.txt", "Home;h;u;p\r\n");
    ASSERT_EQ(::chmod("ovrilo.txt", 0), 0);
    // Root reads whatever the permission bits say: the dialog is created as an ordinary
    // user instead (only the effective ids change; the saved root id brings them back).
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chmod(dir->Path().c_str(), 0755), 0);
    }
    Form1 = new TForm1();
    {
        // Back to root on every way out, so no later test runs as the wrong user.
        ovrilo::test::AsUnprivilegedUser user;
        ASSERT_TRUE(user.Ok());
        Form2 = new TForm2();
    }
    Form3 = new TForm3();
    Form1->show();
    EXPECT_EQ(halts, 0);
    EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{kCannotOpen});
    EXPECT_EQ(Form2->cb1->count(), 0);
    EXPECT_EQ(Form2->li2.Count(), 0);
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_TRUE(Form1->l1->isEnabled());
}

TEST_F(UiTest, FolderInPlaceOfTheFileAtStartUpCountsAsMissing)
{
    fs::create_directory(dir->Path() + "/ovrilo.txt");
    CreateWindows();
    EXPECT_EQ(halts, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("找不到設定檔!"));
}

// ---------------------------------------------------------------------------------------
// The file changes after start-up, before the user opens the connect dialog.

struct ChangeCase {
    const char* name;
    void (*change)(const std::string& file);
};
inline void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileGoneWhenTheDialogOpens : public UiTest,
                                   public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileGoneWhenTheDialogOpens, ShowsTheOpenErrorAndKeepsTheFormerLines)
{
    StartWith("Home;h;u;p\r\nWork;h;u;p\r\n");
    ASSERT_EQ(Form2->cb1->count(), 2);
    const std::string file = dir->Path() + "/ovrilo.txt";
    GetParam().change(file);
    Form1->l1->Click();
    EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{kCannotOpen});
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->cb1->count(), 0);
    EXPECT_EQ(Form2->li2.Count(), 2);
    // Nothing can be picked, so the connect button just closes the dialog.
    Form2->b1->click();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_TRUE(Form1->l1->isEnabled());
    EXPECT_EQ(boxes.size(), 1u);
    // Once the file is back, the next opening lists it again.
    fs::remove_all(file);
    dir->Write("ovrilo.txt", "Back;h;u;p\r\n");
    Form1->l1->Click();
    EXPECT_EQ(Entries(), std::vector<std::string>{"Back"});
}

const ChangeCase kChangeCases[] = {
    {"Removed", [](const std::string& f) { fs::remove(f); }},
    {"ReplacedByAFolder",
     [](const std::string& f) {
         fs::remove(f);
         fs::create_directory(f);
     }},
    {"ReplacedByAFifo",
     [](const std::string& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
     }},
};
INSTANTIATE_TEST_SUITE_P(, FileGoneWhenTheDialogOpens, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A disk that is really full when the account manager saves (a small tmpfs mounted on
// the scratch folder; mounting needs CAP_SYS_ADMIN, else the test says so and skips:
// AccountManagerTest covers a failing write with a file size limit everywhere).

class FullDiskSave : public UiTest {
protected:
    void TearDown() override
    {
        if (mounted_) {
            ::chdir("/");
            ::umount2(dir->Path().c_str(), MNT_DETACH);
        }
        UiTest::TearDown();
    }
    bool mounted_ = false;
};

TEST_F(FullDiskSave, ShowsTheWriteErrorAndKeepsTheOldFileWhole)
{
    if (::mount("tmpfs", dir->Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs to fill up (" << std::strerror(errno)
                     << "; needs CAP_SYS_ADMIN): the full-disk save is not tested here";
    mounted_ = true;
    ASSERT_EQ(::chdir(dir->Path().c_str()), 0);  // into the new file system
    StartWith("a;h;u;p\r\n");
    {
        std::ofstream filler("filler", std::ios::binary);
        const std::string block(1024, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    Form1->f1->Click();
    QTextCursor cursor = Form3->m1->textCursor();
    cursor.movePosition(QTextCursor::End);
    Form3->m1->setTextCursor(cursor);
    Form3->m1->insertPlainText(QString(20000, 'x'));
    Form3->Button1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Error);
    EXPECT_EQ(boxes[0].text, "Stream write error.");
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(dir->Read("ovrilo.txt"), "a;h;u;p\r\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir->Path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "ovrilo.txt"}));
}
