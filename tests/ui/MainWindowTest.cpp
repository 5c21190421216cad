// SPDX-License-Identifier: GPL-3.0-or-later
// The main window without a server: start-up, layout, resize rule, keys, guards.

#include <gtest/gtest.h>
#include <QHeaderView>
#include <QMenuBar>
#include <QTest>

#include "UiFixture.h"
#include "core/Errors.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitText.h"
#include "toolkit/ToolkitWidgets.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;

namespace {
// Two accounts, one to a CRLF line, with the fields split by semicolons. The second line stops
// after the user and so carries no password, and its host lies under .invalid, a reserved domain
// that never resolves.
const char* kAccounts = "Home;127.0.0.1;joe;secret\r\nWork;mail.example.invalid;ann\r\n";
}  // namespace

class MainWindowTest : public UiTest {};

// Nothing here writes an account file before the windows are created. Form3 still being null shows
// that start-up stopped before that window was made, so no later step may rely on it.
TEST_F(MainWindowTest, MissingAccountFileShowsOnlyTheMessageAndEnds)
{
    CreateWindows();
    // An ASSERT, because the lines below read boxes[0], which must exist.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Message);
    EXPECT_EQ(boxes[0].caption, "Ovrilo");
    EXPECT_EQ(boxes[0].text, U("找不到設定檔!"));
    EXPECT_EQ(halts, 1);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(Form3, nullptr);
}

// Disconnected means that of the three items l1 to l3 only l1 can be used, while f1, f2 and a1
// stay enabled.
TEST_F(MainWindowTest, StartsInTheDisconnectedLook)
{
    StartWith(kAccounts);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->windowTitle(), "Ovrilo");
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_EQ(Form1->tb2->Panel(0)->width(), 200);
    EXPECT_TRUE(Form1->l1->isEnabled());
    EXPECT_FALSE(Form1->l2->isEnabled());
    EXPECT_FALSE(Form1->l3->isEnabled());
    EXPECT_TRUE(Form1->f1->isEnabled() && Form1->f2->isEnabled() && Form1->a1->isEnabled());
    EXPECT_EQ(Form1->li1->Count(), 0);
    const tk::TListView* header = Form1->li1;
    EXPECT_EQ(header->HeaderText(0), U("主旨"));
    EXPECT_EQ(header->HeaderText(1), U("寄件人"));
    EXPECT_EQ(header->HeaderText(2), U("編號"));
    QStringList menus;
    for (QAction* a : Form1->tb1->actions()) menus << a->text();
    // Comparing the whole list pins the number and order of the menus as well as their texts.
    EXPECT_EQ(menus, QStringList({U("檔案(&F)"), U("郵件(&L)"), U("關於(&A)")}));
    EXPECT_EQ(Form1->l2->text(), U("刪除未勾選之郵件(&2)"));
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(Form3->isVisible());
    // The account list of the dialog was filled at start-up.
    ASSERT_EQ(Form2->cb1->count(), 2);
    EXPECT_EQ(Form2->cb1->itemText(1), "Work");
}

// The list width is the input in pixels; the other three are the column widths expected from it.
struct ResizeCase {
    const char* name;
    int listWidth;
    int col0, col1, col2;
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeRule : public UiTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeRule, ColumnsFollowTheListWidth)
{
    StartWith(kAccounts);
    const ResizeCase& c = GetParam();
    // The list is resized directly and the rule then applied by hand, so the columns are computed
    // from exactly the width of the case, whatever the window's own size.
    Form1->li1->resize(c.listWidth, Form1->li1->height());
    Form1->FormResize();
    EXPECT_EQ(Form1->li1->columnWidth(0), c.col0);
    EXPECT_EQ(Form1->li1->columnWidth(1), c.col1);
    EXPECT_EQ(Form1->li1->columnWidth(2), c.col2);
}

// The columns get 5/10, 4/10 and 1/15 of the width in whole pixels, rounded down. For 545 that is
// 272 (from 272.5), 218 and 36 (from 36.3); for 29 it is 14, 11 and 1.
const ResizeCase kResizeCases[] = {
    {"DesignSize", 545, 272, 218, 36},
    {"Narrow", 29, 14, 11, 1},
    {"Wide", 1279, 639, 511, 85},
};
// With the empty prefix a test is called by its case alone, as in
// ColumnsFollowTheListWidth/Narrow. The case names must therefore be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, ResizeRule, ::testing::ValuesIn(kResizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ResizingTheWindowReappliesTheRule)
{
    StartWith(kAccounts);
    Pump();
    // At the layout size the list is one pixel narrower than the client area.
    EXPECT_EQ(Form1->li1->width(), 545);
    EXPECT_EQ(Form1->li1->columnWidth(0), 272);
    EXPECT_EQ(Form1->li1->columnWidth(1), 218);
    EXPECT_EQ(Form1->li1->columnWidth(2), 36);
    Form1->showMaximized();
    Pump();
    const int w = Form1->li1->width();
    // Without growth the checks below would only repeat those made at the layout size.
    EXPECT_GT(w, 545);
    // The maximized width depends on the screen, so the expected columns are worked out from it.
    // Multiplying first matters: 5 / 10 alone is 0 in whole numbers.
    EXPECT_EQ(Form1->li1->columnWidth(0), w * 5 / 10);
    EXPECT_EQ(Form1->li1->columnWidth(1), w * 4 / 10);
    EXPECT_EQ(Form1->li1->columnWidth(2), w / 15);
}

TEST_F(MainWindowTest, KeysActOnlyThroughEnabledItems)
{
    StartWith(kAccounts);
    Form1->li1->setFocus();
    // Delete and Esc reach disabled items in the disconnected look: nothing happens.
    QTest::keyClick(Form1->li1, Qt::Key_Delete);
    QTest::keyClick(Form1->li1, Qt::Key_Escape);
    EXPECT_TRUE(boxes.empty());
    // The connect dialog would disable the main window, so this also shows that neither key opened
    // it.
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_FALSE(Form2->isVisible());
    // Enter opens the connect dialog and disables the main window.
    QTest::keyClick(Form1->li1, Qt::Key_Return);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form1->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, ExitAndCloseEndTheProgramWhenNotConnected)
{
    StartWith(kAccounts);
    Form1->f2->Click();
    // The halt is only counted here and the test runs on, which lets the same window be closed
    // below.
    EXPECT_EQ(halts, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Form1->close());
    EXPECT_FALSE(Form1->isVisible());
}

TEST_F(MainWindowTest, DisabledMenuItemClickDoesNothing)
{
    StartWith(kAccounts);
    Form1->l3->Click();
    Form1->l2->Click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Form1->l1->isEnabled());
}

TEST_F(MainWindowTest, AboutNamesTheProgramAndItsVersion)
{
    StartWith(kAccounts);
    Form1->a1->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Message);
    // Only the start of the version is compared, so later 0.x versions pass too.
    EXPECT_TRUE(boxes[0].text.startsWith("Ovrilo 0.")) << boxes[0].text.toStdString();
}

TEST_F(MainWindowTest, FailureInAHandlerIsShownAndTheProgramGoesOn)
{
    StartWith(kAccounts);
    dir->Write("ovrilo.txt", "");
    // The file must be there for start-up and gone for the command, hence its removal only after
    // StartWith.
    ASSERT_EQ(0, std::remove((dir->Path() + "/ovrilo.txt").c_str()));
    Form1->f1->trigger();  // the account manager cannot load the file: two error boxes
    ASSERT_EQ(boxes.size(), 2u);
    for (const Box& b : boxes) {
        EXPECT_EQ(b.kind, tk::BoxKind::Error);
        EXPECT_EQ(b.text, "Cannot open file ovrilo.txt.");
    }
    // The failed load does not stop the window from opening; it comes up with an empty text.
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_FALSE(Form1->isEnabled());
    EXPECT_TRUE(Form3->m1->toPlainText().isEmpty());
    // Closing the account manager gives the main window back.
    Form3->close();
    EXPECT_TRUE(Form1->isEnabled());
    Form1->a1->trigger();  // and the next command runs
    // The boxes add up over the test: the two errors and now the About message.
    EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(MainWindowTest, FocusOnAHiddenOrDisabledWindowFails)
{
    StartWith(kAccounts);
    try {
        tk::SetFocus(Form3);
        // FAIL records the failure and returns from the test; it is no exception that the handler
        // below would catch.
        FAIL() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot focus a disabled or invisible window");
    }
    // Form3 was refused while hidden; this covers the other half of the message, a disabled
    // window.
    Form1->setEnabled(false);
    EXPECT_THROW(tk::SetFocus(Form1), Exception);
}

struct ErrorTextCase {
    const char* name;
    const char* messageUtf8;
    const char* shownUtf8;
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const ErrorTextCase& c, std::ostream* os)
{
    *os << c.name;
}

// Only a text function is tested, so unlike the other suites here this one does without the UiTest
// fixture and its windows.
class ErrorBoxText : public ::testing::TestWithParam<ErrorTextCase> {};

// The last character decides. The digit 5 and letters sort after the full stop and get one; a
// closing parenthesis, an exclamation mark, a line end and the full stop itself do not. An empty
// message stays empty.
TEST_P(ErrorBoxText, AddsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    const ErrorTextCase& c = GetParam();
    EXPECT_EQ(tk::ErrorBoxText(tk::B5(c.messageUtf8)), QString::fromUtf8(c.shownUtf8));
}

const ErrorTextCase kErrorTextCases[] = {
    {"Letter", "Cannot open file ovrilo.txt", "Cannot open file ovrilo.txt."},
    {"Parenthesis", "List index out of bounds (1)", "List index out of bounds (1)"},
    {"Exclamation", "無密碼!", "無密碼!"},
    {"FullStop", "Done.", "Done."},
    {"Digit", "Unknown Error No. 5", "Unknown Error No. 5."},
    {"Chinese", "連線失敗", "連線失敗."},
    {"LineEnd", "-ERR no such message\r\n", "-ERR no such message\r\n"},
    {"Empty", "", ""},
};
INSTANTIATE_TEST_SUITE_P(, ErrorBoxText, ::testing::ValuesIn(kErrorTextCases),
                         [](const auto& info) { return std::string(info.param.name); });
