// SPDX-License-Identifier: GPL-3.0-or-later
// The connect dialog's checks of the chosen account, before any connection is made.

#include <gtest/gtest.h>
#include <QTest>

#include "UiFixture.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;

// Drives the account dialog Form2 from the main window Form1 and checks what is refused, asked for
// or reported before a session starts. StartWith supplies the account lines, Form1's l1 opens the
// dialog, SelectAccount picks a line by index and b1 tries to connect. Message boxes collect in
// the fixture's boxes, where the checks look for their text, kind and number.
struct AccountCase {
    const char* name;
    std::string line;
    const char* typedPassword;  // typed into t1 after picking (nullptr: leave as picked)
    const char* box;            // expected box text (UTF-8), nullptr for none
    // Read only when box is set; false then expects an ordinary message.
    bool errorBox;
    bool dialogOpen;  // after pressing connect
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const AccountCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountChecks : public UiTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(AccountChecks, ConnectButtonChecksTheAccountFirst)
{
    const AccountCase& c = GetParam();
    StartWith(c.line + "\r\n");
    Form1->l1->Click();
    Form2->SelectAccount(0);
    if (c.typedPassword) Form2->t1->setText(U(c.typedPassword));
    Form2->b1->click();
    if (c.box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, U(c.box));
        EXPECT_EQ(boxes[0].kind, c.errorBox ? tk::BoxKind::Error : tk::BoxKind::Message);
    } else {
        // The streamed text is evaluated only when the check fails, that is, when boxes[0] exists.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    }
    EXPECT_EQ(Form2->isVisible(), c.dialogOpen);
    // Without a login, Form1 is usable exactly when the dialog is closed.
    EXPECT_EQ(Form1->isEnabled(), !c.dialogOpen);
    EXPECT_TRUE(Form2->b1->isEnabled());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
}

// Fields are split at semicolons and counted from 0: "Home" has only field 0, so reading the host
// fails at index 1. An empty name closes the dialog silently, an empty host or user closes it with
// a message, and a missing password leaves it open. 99999 is above 65535, the highest port.
const AccountCase kAccountCases[] = {
    {"EmptyName", ";127.0.0.1;joe;pw", nullptr, nullptr, false, false},
    {"EmptyHost", "Home;;joe;pw", nullptr, "無主機位址!", false, false},
    {"EmptyUser", "Home;127.0.0.1;;pw", nullptr, "無使用者帳號!", false, false},
    {"NoHostField", "Home", nullptr, "List index out of bounds (1)", true, true},
    {"NoUserField", "Home;127.0.0.1", nullptr, "List index out of bounds (2)", true, true},
    {"NoPassword", "Home;127.0.0.1;joe", nullptr, "無密碼!", false, true},
    {"EmptyPasswordField", "Home;127.0.0.1;joe;", nullptr, "無密碼!", false, true},
    {"BadPort", "Home;127.0.0.1:99999;joe;pw", nullptr,
     "'127.0.0.1:99999' is not a valid host (host, host:port or pop3s://host:port)", true, true},
};
INSTANTIATE_TEST_SUITE_P(, AccountChecks, ::testing::ValuesIn(kAccountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, PickingAnAccountFillsThePasswordAndFocusesIt)
{
    StartWith("Home;127.0.0.1;joe;s3cret\r\nWork;127.0.0.1;ann\r\n");
    Form1->l1->Click();
    Form2->SelectAccount(0);
    EXPECT_EQ(Form2->t1->text(), "s3cret");
    EXPECT_EQ(Form2->t1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Form2->t1->displayText(), "******");
    EXPECT_EQ(Form2->focusWidget(), Form2->t1);
    // An account without a password empties the field.
    Form2->SelectAccount(1);
    EXPECT_TRUE(Form2->t1->text().isEmpty());
    Form2->b1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, U("無密碼!"));
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->focusWidget(), Form2->t1);
}

TEST_F(UiTest, TypedTextSelectsNoAccount)
{
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    Form1->l1->Click();
    // "Ho" begins "Home" but must not select it. The keys arrive one by one and each may raise a
    // box, so only the last is examined.
    QTest::keyClicks(Form2->cb1->lineEdit(), "Ho");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "List index out of bounds (-1)");
    EXPECT_EQ(boxes.back().kind, tk::BoxKind::Error);
    EXPECT_EQ(Form2->SelectedIndex(), -1);
    EXPECT_TRUE(Form2->isVisible());
}

TEST_F(UiTest, BlankLineInTheFileStopsTheListThere)
{
    // The middle line is only blanks and a tab, so it has no field 0: A is listed, B after it is
    // not.
    StartWith("A;h;u;p\r\n \t \r\nB;h;u;p\r\n");
    // At start-up and again at the opening of the dialog.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "List index out of bounds (0)");
    EXPECT_EQ(Form2->cb1->count(), 1);
    Form1->l1->Click();
    // Opening the dialog reads the lines again and meets the same one, which adds a second box.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(Form2->cb1->count(), 1);
}

TEST_F(UiTest, CancelClosesTheDialogAndGivesTheMainWindowBack)
{
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    Form1->l1->Click();
    EXPECT_FALSE(Form1->isEnabled());
    EXPECT_EQ(Form2->Button1->text(), QString::fromUtf8("取消(&2)   "));
    Form2->Button1->click();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_TRUE(boxes.empty());
}
