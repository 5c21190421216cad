// SPDX-License-Identifier: GPL-3.0-or-later
// The whole job against a real Dovecot: pick an account, log in, see the decoded rows,
// delete the unchecked messages, end the session, and ask the server what is left.

#include <gtest/gtest.h>
#include <QTest>
#include <QTimer>

#include "Pop3Server.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitText.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;
namespace pt = ovrilo::test;

namespace {

// Three messages whose headers use each way of writing Chinese that the list decodes.
std::vector<std::string> ThreeMessages()
{
    return {
        // Base64 subject, Q-encoded sender, both Big5.
        "Message-ID: <m1@ovrilo.test>\r\n"
        "From: =?big5?Q?=A4=FD=A4p=A9=FA?= <ming@example.tw>\r\n"
        "Subject: =?big5?B?tPq41bZspfM=?=\r\n"
        "\r\nbody one\r\n",
        // Raw Big5 bytes.
        "Message-ID: <m2@ovrilo.test>\r\n"
        "From: \xB3\xAF\xAC\xFC\xAC\xC2 <mei@example.tw>\r\n"
        "Subject: \xA4\xA4\xA4\xE5\xA5\x44\xA6\xAE\r\n"
        "\r\nbody two\r\n",
        // UTF-8 encoded words, converted to Big5; a folded subject.
        "Message-ID: <m3@ovrilo.test>\r\n"
        "From: carol@example.com\r\n"
        "Subject: =?utf-8?B?5pyD6K2w?=\r\n =?UTF-8?Q?=E9=80=9A=E7=9F=A5?=\r\n"
        "\r\nbody three\r\n",
    };
}

std::string Account(const std::string& user)
{
    return "Demo;127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";" + user + ";" +
           pt::UserPassword(user) + "\r\n";
}

}  // namespace

class ConnectTest : public UiTest {
protected:
    // Opens the dialog, picks account `index` and presses the connect button.
    void ConnectTo(int index)
    {
        Form1->l1->Click();
        ASSERT_TRUE(Form2->isVisible());
        Form2->SelectAccount(index);
        Form2->b1->click();
    }

    void StartWithMailbox(const std::string& user, const std::vector<std::string>& messages,
                          const std::string& extraLines = "")
    {
        pt::ResetMailbox(user, messages);
        StartWith(Account(user) + extraLines);
    }
};

TEST_F(ConnectTest, LoginListsEveryMessageDecodedInOrder)
{
    StartWithMailbox("user5", ThreeMessages());
    ConnectTo(0);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 3);
    // What the view shows.
    const auto shown = [](int row, int column) {
        return Form1->li1->model()->index(row, column).data().toString();
    };
    // The blank after the header's colon stays in front of each value.
    EXPECT_EQ(shown(0, 0), U(" 測試郵件"));
    EXPECT_EQ(shown(0, 1), U(" 王小明 <ming@example.tw>"));
    EXPECT_EQ(shown(1, 0), U(" 中文主旨"));
    EXPECT_EQ(shown(1, 1), U(" 陳美玲 <mei@example.tw>"));
    EXPECT_EQ(shown(2, 0), U(" 會議通知"));
    EXPECT_EQ(shown(2, 1), U(" carol@example.com"));
    tk::TListView* li = Form1->li1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown(i, 2), QString::number(i + 1));
        EXPECT_FALSE(li->Checked(i));
    }
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Demo連線中..."));
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有3封郵件"));
    EXPECT_FALSE(Form1->l1->isEnabled());
    EXPECT_TRUE(Form1->l2->isEnabled());
    EXPECT_TRUE(Form1->l3->isEnabled());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form2->isEnabled());
    EXPECT_TRUE(Form2->pop3->Connected());

    // While connected, neither the exit command nor closing the window ends the program.
    Form1->f2->Click();
    EXPECT_FALSE(Form1->close());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(halts, 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, U("請先結束主機連線!"));
    EXPECT_EQ(boxes[1].text, U("請先結束主機連線!"));

    Form1->l3->Click();
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    EXPECT_TRUE(Form1->l1->isEnabled());
    EXPECT_FALSE(Form1->l2->isEnabled());
    // Nothing was deleted by looking.
    EXPECT_EQ(pt::MessageIdsOnServer("user5", pt::UserPassword("user5")).size(), 3u);
    // Now the exit command ends the program.
    Form1->f2->Click();
    EXPECT_EQ(halts, 1);
}

struct DeleteCase {
    const char* name;
    std::vector<bool> checked;              // per row, message 1 first
    std::vector<std::string> leftOnServer;  // Message-IDs after QUIT
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteUnchecked : public ConnectTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteUnchecked, ServerKeepsExactlyTheCheckedMessages)
{
    const DeleteCase& c = GetParam();
    std::vector<std::string> messages;
    for (size_t i = 1; i <= c.checked.size(); ++i)
        messages.push_back("Message-ID: <d" + std::to_string(i) + "@ovrilo.test>\r\nSubject: m" +
                           std::to_string(i) + "\r\n\r\nbody\r\n");
    StartWithMailbox("user6", messages);
    ConnectTo(0);
    ASSERT_EQ(Form1->li1->Count(), static_cast<int>(c.checked.size()));
    int kept = 0;
    for (size_t i = 0; i < c.checked.size(); ++i) {
        Form1->li1->SetChecked(static_cast<int>(i), c.checked[i]);
        kept += c.checked[i];
    }
    Form1->li1->setFocus();
    QTest::keyClick(Form1->li1, Qt::Key_Delete);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), kept);
    for (int i = 0; i < kept; ++i) EXPECT_TRUE(Form1->li1->Checked(i));
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有") + QString::number(kept) + U("封郵件"));
    // Until QUIT the server still holds them all.
    QTest::keyClick(Form1->li1, Qt::Key_Escape);
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(pt::MessageIdsOnServer("user6", pt::UserPassword("user6")), c.leftOnServer);
}

const DeleteCase kDeleteCases[] = {
    {"Mixed", {true, false, true, false, false}, {"<d1@ovrilo.test>", "<d3@ovrilo.test>"}},
    {"AllChecked",
     {true, true, true},
     {"<d1@ovrilo.test>", "<d2@ovrilo.test>", "<d3@ovrilo.test>"}},
    {"NoneChecked", {false, false, false}, {}},
};
INSTANTIATE_TEST_SUITE_P(, DeleteUnchecked, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, EmptyMailboxGivesTheConnectedLookWithNoRows)
{
    StartWithMailbox("user7", {});
    ConnectTo(0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Demo連線中..."));
    EXPECT_FALSE(Form1->l1->isEnabled());
    EXPECT_TRUE(Form1->l2->isEnabled());
    Form1->l2->Click();  // nothing to delete
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    Form1->l3->Click();
    EXPECT_TRUE(Form1->l1->isEnabled());
}

TEST_F(ConnectTest, ReopenedDialogReadsTheFileAgainAndSelectsNothing)
{
    StartWithMailbox("user7", {});
    ConnectTo(0);
    Form1->l3->Click();
    // An account saved meanwhile is offered at the next opening.
    dir->Write("ovrilo.txt", Account("user7") + "Other;127.0.0.1;user8;pass8\r\n");
    Form1->l1->Click();
    EXPECT_EQ(Form2->cb1->count(), 2);
    EXPECT_EQ(Form2->SelectedIndex(), -1);
    EXPECT_EQ(Form2->cb1->currentText(), "Demo");
    // With no entry picked the connect button just closes the dialog.
    Form2->b1->click();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Form1->isEnabled());
}
