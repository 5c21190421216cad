// SPDX-License-Identifier: GPL-3.0-or-later
// What the user sees when a login fails, when an attempt is cancelled, and when the
// mailbox commands are started again while one waits: scripted servers play the server.

#include <gtest/gtest.h>
#include <QTest>

#include "ScriptedServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using std::chrono::milliseconds;

// Drives the main window and the connect dialog through failed, cancelled and repeated actions
// while a scripted server plays the other end, then checks the forms, the client state and the
// traffic. Connect() and the command clicks return only when their work is over, so anything that
// must happen during a wait is scheduled with pt::When or pt::WhenSeen before the blocking call. A
// script lists the server's steps in order, and NextConnectWorks() appends a further session to
// show that the program has recovered. Received() pins the exact bytes the client sent, while
// Mismatches() reports departures from the script.
class SessionFaultTest : public ScriptedUiTest {
protected:
    // The state shared by the failed logins: the dialog is closed, the main window is usable
    // again, connecting is offered and deleting is not. The failure is told in the status panel
    // alone, so an error box counts as a fault here.
    void ExpectFailedLook()
    {
        EXPECT_FALSE(Form2->isVisible());
        // Being connected leaves the dialog disabled, so a failed attempt has to hand it back
        // enabled or the next opening could not be used.
        EXPECT_TRUE(Form2->isEnabled());
        EXPECT_TRUE(Form1->isEnabled());
        EXPECT_EQ(Form1->li1->Count(), 0);
        EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線失敗!"));
        EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
        EXPECT_TRUE(Form1->l1->isEnabled());
        EXPECT_FALSE(Form1->l2->isEnabled());
        EXPECT_FALSE(Form2->pop3->Connected());
        // The streamed text is evaluated only when the expectation fails, that is when boxes has
        // an element, so boxes[0] never indexes an empty list.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    }
};

class LoginFailure : public SessionFaultTest,
                     public ::testing::WithParamInterface<FailedSessionCase> {};

TEST_P(LoginFailure, ClosesTheDialogShowsTheFailureAndTheNextConnectWorks)
{
    const FailedSessionCase& c = GetParam();
    // One server plays both sessions: the failing script runs first, then the steps that the
    // second Connect() needs.
    pt::ScriptedServer server(c.script + NextConnectWorks());
    Start(server);
    Watchdog(server);
    Connect();
    ExpectFailedLook();
    // Compared before the second Connect(), whose login would add bytes that c.sent does not hold.
    EXPECT_EQ(server.Received(), c.sent);

    Connect();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    Form1->l3->Click();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
}

// Defined above kFailureCases because that table builds its expected bytes from it, and objects in
// one source file are initialised in the order of their definition. Being const it has internal
// linkage, so the same name in another test source does not clash.
const std::string kLoginSent = pt::LoginBytes();

// Where the server answers -ERR the connection is still alive and the client takes its leave with
// QUIT; where the server closes the connection, no QUIT is expected. In FailingSummaryOfMessage2
// the mailbox announces 3 messages, message 1 is summarised, TOP 2 is refused, and the next
// command is QUIT: neither LIST 2 nor TOP 3 is sent.
const FailedSessionCase kFailureCases[] = {
    {"RefusedPassword",
     {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Send("+OK\r\n"),
      pt::Expect("PASS pw\r\n"), pt::Send("-ERR [AUTH] Authentication failed.\r\n"),
      pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")},
     "USER joe\r\nPASS pw\r\nQUIT\r\n"},
    {"RefusedStat",
     Login("-ERR mailbox locked\r\n") +
         std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")},
     kLoginSent + "QUIT\r\n"},
    {"FailingSummaryOfMessage2",
     Login("+OK 3 360\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) +
         std::vector<pt::Step>{pt::Expect("TOP 2 0\r\n"), pt::Send("-ERR no such message\r\n"),
                               pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")},
     kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\nQUIT\r\n"},
    {"GreetingRefused",
     {pt::Send("-ERR go away\r\n"), pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")},
     "QUIT\r\n"},
    {"ServerClosesAfterPass",
     {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Send("+OK\r\n"),
      pt::Expect("PASS pw\r\n"), pt::Close()},
     "USER joe\r\nPASS pw\r\n"},
};
// The name function gives the part of the test name after the slash, so each case name must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, LoginFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// However the last attempt ended, the dialog opens with the focus in the account box,
// first in keyboard order, as at its first opening: after a failed login it was left on
// the cancel button, where Enter and typing did nothing and Space cancelled.
TEST_F(SessionFaultTest, EveryOpeningStartsInTheAccountBox)
{
    // The first session breaks off after USER, which gives a failed login; the second one
    // succeeds. The third opening of the dialog makes no connection, so the script has nothing for
    // it.
    pt::ScriptedServer server(
        std::vector<pt::Step>{pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Close()} +
        NextConnectWorks());
    Start(server);
    Watchdog(server);
    Form1->l1->Click();
    EXPECT_EQ(Form2->focusWidget(), Form2->cb1);
    Form2->SelectAccount(0);
    // Choosing an account moves the focus to the password. The later checks for the account box
    // therefore show that opening the dialog sets the focus, and not that it had stayed there.
    ASSERT_EQ(Form2->focusWidget(), Form2->t1);
    QTest::keyClick(Form2->t1, Qt::Key_Return);
    ExpectFailedLook();

    Form1->l1->Click();
    EXPECT_EQ(Form2->focusWidget(), Form2->cb1);
    Form2->SelectAccount(0);
    QTest::keyClick(Form2->t1, Qt::Key_Return);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    Form1->l3->Click();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];

    // This opening follows a session that connected and was ended normally, the other way an
    // attempt can leave the dialog.
    Form1->l1->Click();
    EXPECT_EQ(Form2->focusWidget(), Form2->cb1);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

TEST_F(SessionFaultTest, CancelWhileTheListFillsDropsTheConnectionAndLeavesNoRows)
{
    // The server answers message 1 and then says nothing.
    pt::ScriptedServer server(Login("+OK 2 240\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) +
                              std::vector<pt::Step>{pt::Expect("TOP 2 0\r\n"), pt::WaitForClose()} +
                              NextConnectWorks());
    Start(server);
    Watchdog(server);
    // Scheduled before Connect(), which does not return until the attempt is over. The bytes end
    // with TOP 2 0, so the cancel falls after message 1 has been summarised and while the reply
    // for message 2 is awaited.
    pt::WhenSeen(Form2, server, kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\n", [] {
        EXPECT_TRUE(Form2->Attempting());
        EXPECT_FALSE(Form2->b1->isEnabled());
        EXPECT_FALSE(Form2->cb1->isEnabled());  // the account cannot change meanwhile
        Form2->Button1->click();
    });
    Connect();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(Form1->li1->Count(), 0);
    // A cancelled attempt goes back to the text for not connected; the failure text is kept for
    // attempts that the user did not stop.
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    // Dropped without QUIT: a server carries out no deletion of such a session.
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\n");

    Connect();
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    Form1->l3->Click();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}

TEST_F(SessionFaultTest, CancelWhileTheServerHasNotGreeted)
{
    pt::ScriptedServer server({pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    // The client sends nothing before the greeting, so there are no bytes to wait for; the trigger
    // is the server reaching its wait for the client.
    pt::When(
        Form2, "the server to take the connection", [&server] { return server.WaitingForClient(); },
        [] { Form2->Button1->click(); });
    Connect();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_EQ(server.Received(), "");
}

TEST_F(SessionFaultTest, DeleteAgainDuringADeleteIsIgnored)
{
    // No row is checked, so all three messages go, from the highest number down. The 400 ms stall
    // before the reply to DELE 3 is the time in which the delete is asked for again. A second loop
    // would send a DELE that the script does not expect at that point, and Mismatches() would
    // report it.
    pt::ScriptedServer server(
        Login("+OK 3 360\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) + pt::SummaryDialogue(2) +
        pt::SummaryDialogue(3) +
        std::vector<pt::Step>{pt::Expect("DELE 3\r\n"), pt::Stall(milliseconds(400)),
                              pt::Send("+OK\r\n"), pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"),
                              pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n"), pt::Expect("QUIT\r\n"),
                              pt::Send("+OK\r\n"), pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 3);
    pt::WhenSeen(Form1, server, "DELE 3\r\n", [] {
        EXPECT_TRUE(Form1->MailboxCommandRunning());
        QTest::keyClick(Form1->li1, Qt::Key_Delete);
        Form1->l2->Click();
    });
    Form1->li1->setFocus();
    Form1->l2->Click();
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    Form1->l3->Click();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}

TEST_F(SessionFaultTest, EndConnectionDuringAStalledDeleteDropsTheSessionWithoutQuit)
{
    // The server never answers DELE 2, so only the user's Esc can end the wait before the time
    // limit.
    pt::ScriptedServer server(Login("+OK 2 240\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) +
                              pt::SummaryDialogue(2) +
                              std::vector<pt::Step>{pt::Expect("DELE 2\r\n"), pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 2);
    Form1->li1->SetChecked(0, true);  // message 1 is kept
    // Esc on the list ends the connection, here from inside the wait of the delete that is still
    // running.
    pt::WhenSeen(Form1, server, "DELE 2\r\n", [] { QTest::keyClick(Form1->li1, Qt::Key_Escape); });
    Form1->li1->setFocus();
    Form1->l2->Click();
    // The interrupted delete is the user's own choice, so it raises no error box, unlike a delete
    // that the server refuses.
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(Form1->l1->isEnabled());
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_EQ(server.Received(),
              kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\nLIST 2\r\nDELE 2\r\n");
}

TEST_F(SessionFaultTest, RefusedDeleteStopsTheLoopAndKeepsTheRowsAboveIt)
{
    // The loop runs 3, 2, 1: DELE 3 is accepted, DELE 2 is refused, and DELE 1 must not follow.
    // The step after the refusal is therefore QUIT, sent when the connection is ended below.
    pt::ScriptedServer server(
        Login("+OK 3 360\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) + pt::SummaryDialogue(2) +
        pt::SummaryDialogue(3) +
        std::vector<pt::Step>{pt::Expect("DELE 3\r\n"), pt::Send("+OK\r\n"),
                              pt::Expect("DELE 2\r\n"), pt::Send("-ERR Message is locked\r\n"),
                              pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n"), pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    Connect();
    Form1->l2->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Error);
    // The server's reply is shown as it came, line end included.
    EXPECT_EQ(boxes[0].text, "-ERR Message is locked\r\n");
    EXPECT_EQ(Form1->li1->Count(), 2);  // message 3 is gone from the list, 1 and 2 stay
    // The count text stays at 3 after a refused delete, although two rows remain; a delete that
    // runs to its end brings it to 0.
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有3封郵件"));
    // A refusal leaves the session open, so ending it sends QUIT, and that is what makes a POP3
    // server carry out the accepted deletion of message 3.
    Form1->l3->Click();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}
