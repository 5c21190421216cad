// SPDX-License-Identifier: GPL-3.0-or-later
// What the user sees when the server is broken or hostile: it vanishes at any step, sends
// lines without end, bytes no server should send or absurd counts. The window must end
// in a consistent look, every wait must be one the user can end, and no message the user
// kept may be deleted (no DELE for it, and no QUIT for a session that was cut short).

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "ScriptedServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using std::chrono::milliseconds;
using namespace std::string_literals;

namespace {

const std::string kPassword = "Pw-9x!k";

std::vector<pt::Step> UpToPass()
{
    return {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Send("+OK\r\n"),
            pt::Expect("PASS " + kPassword + "\r\n")};
}

const std::string kLoginSent = pt::LoginBytes(kPassword);
const std::string kSummariesSent = "TOP 1 0\r\nLIST 1\r\nTOP 2 0\r\nLIST 2\r\n";

}  // namespace

class HostileSessionTest : public ScriptedUiTest {
protected:
    static std::string AccountFile(const pt::ScriptedServer& server)
    {
        return "Home;127.0.0.1:" + std::to_string(server.Port()) + ";joe;" + kPassword + "\r\n";
    }
    // Hides the plain start: the password is a longer one here, and both sides end late.
    void Start(pt::ScriptedServer& server)
    {
        StartWith(AccountFile(server));
        // Later than elsewhere: some of these servers send megabytes.
        Watchdog(server, 20000);
    }
    void ExpectDisconnectedLook()
    {
        EXPECT_FALSE(Form2->isVisible());
        EXPECT_TRUE(Form2->isEnabled());
        EXPECT_TRUE(Form1->isEnabled());
        EXPECT_EQ(Form1->li1->Count(), 0);
        EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
        EXPECT_TRUE(Form1->l1->isEnabled());
        EXPECT_FALSE(Form1->l2->isEnabled());
        EXPECT_FALSE(Form1->l3->isEnabled());
        EXPECT_FALSE(Form2->pop3->Connected());
    }
    void ExpectConnectedLook(int rows)
    {
        EXPECT_TRUE(Form1->isEnabled());
        EXPECT_FALSE(Form2->isEnabled());
        EXPECT_EQ(Form1->li1->Count(), rows);
        EXPECT_FALSE(Form1->l1->isEnabled());
        EXPECT_TRUE(Form1->l2->isEnabled());
        EXPECT_TRUE(Form1->l3->isEnabled());
    }
    // Ends the session the way the user does, and checks that this leaves the
    // disconnected look whatever state the server left the session in.
    void EndConnection()
    {
        Form1->l3->trigger();
        ExpectDisconnectedLook();
        EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    }
};

// ---------------------------------------------------------------------------------------
// Login attempts that break: the dialog closes with the failure text, nothing waits, and
// the next attempt works.

class HostileLogin : public HostileSessionTest,
                     public ::testing::WithParamInterface<FailedSessionCase> {};

TEST_P(HostileLogin, FailsWithTheFailureTextAndTheNextConnectWorks)
{
    const FailedSessionCase& c = GetParam();
    pt::ScriptedServer server(c.script);
    Start(server);
    Connect();
    ExpectDisconnectedLook();
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線失敗!"));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    server.Stop();
    ASSERT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_EQ(server.Received(), c.sent);

    // A server that talked nonsense may have left its connection in any state: the next
    // attempt goes to a new one (the dialog reads the account file again when it opens).
    pt::ScriptedServer next(
        Login("+OK 0 0\r\n", kPassword) +
        std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Send("+OK bye\r\n"), pt::WaitForClose()});
    dir->Write("ovrilo.txt", AccountFile(next));
    Connect();
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    ExpectConnectedLook(0);
    EndConnection();
    EXPECT_TRUE(next.WaitDone(milliseconds(10000)));
    EXPECT_TRUE(next.Mismatches().empty()) << next.Mismatches()[0];
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

const FailedSessionCase kLoginCases[] = {
    {"ClosesAfterUser",
     {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Close()},
     "USER joe\r\n"},
    {"ClosesInsteadOfTheStatReply",
     UpToPass() + std::vector<pt::Step>{pt::Send("+OK\r\n"), pt::Expect("STAT\r\n"), pt::Close()},
     kLoginSent},
    {"GreetingOf100Kb",
     {pt::Send("+OK " + std::string(100 * 1024, 'g') + "\r\n"), pt::WaitForClose()},
     ""},
    {"StatReplyOf4MbWithoutLf",
     Login(std::string(4 << 20, 's'), kPassword) + std::vector<pt::Step>{pt::WaitForClose()},
     kLoginSent},
    {"ClosesInTheMiddleOfTheTopHeader",
     Login("+OK 2 240\r\n", kPassword) + pt::kNoCapa +
         std::vector<pt::Step>{pt::Expect("TOP 1 0\r\n"), pt::Send("+OK\r\nSubject: ha"),
                               pt::Close()},
     kLoginSent + "CAPA\r\nTOP 1 0\r\n"},
    {"ClosesBeforeTheDotLine",
     Login("+OK 2 240\r\n", kPassword) + pt::kNoCapa + pt::SummaryDialogue(1) +
         std::vector<pt::Step>{pt::Expect("TOP 2 0\r\n"), pt::Send("+OK\r\nSubject: two\r\n\r\n"),
                               pt::Close()},
     kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\n"},
    {"HeaderLineOf4Mb",
     Login("+OK 2 240\r\n", kPassword) + pt::kNoCapa +
         std::vector<pt::Step>{pt::Expect("TOP 1 0\r\n"),
                               pt::Send("+OK\r\nSubject: " + std::string(4 << 20, 'h')),
                               pt::WaitForClose()},
     kLoginSent + "CAPA\r\nTOP 1 0\r\n"},
    // A size that is no number fails the summary; the session is still in step, so the
    // dialog's close ends it with QUIT, as for a refused summary.
    {"ListSizeThatIsNotANumber",
     Login("+OK 2 240\r\n", kPassword) + pt::kNoCapa +
         std::vector<pt::Step>{pt::Expect("TOP 1 0\r\n"), pt::Send("+OK\r\n.\r\n"),
                               pt::Expect("LIST 1\r\n"), pt::Send("+OK 1 \xff\x80\r\n"),
                               pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")},
     kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nQUIT\r\n"},
};
INSTANTIATE_TEST_SUITE_P(, HostileLogin, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Content no server should send still gives rows, and nothing breaks on the way.

TEST_F(HostileSessionTest, NulAndHighBytesInEveryReplyStillListTheMessages)
{
    const std::string nasty = "\x80\x81\xa4\xa4\xfe\xff\0\x01\x1b[31m"s;
    pt::ScriptedServer server(
        {pt::SendBytewise("+OK \xff\0\r\n"s), pt::Expect("USER joe\r\n"), pt::Send("+OK \x80\r\n"),
         pt::Expect("PASS " + kPassword + "\r\n"), pt::Send("+OK \xfe\r\n"), pt::Expect("STAT\r\n"),
         pt::Send("+OK 2 \xff\r\n"), pt::Expect("CAPA\r\n"), pt::Send("-ERR\r\n"),
         pt::Expect("TOP 1 0\r\n"),
         pt::Send("+OK\r\nSubject: " + nasty + "\r\nFrom: " + nasty + "\r\n" + nasty +
                  "\r\n\r\n.\r\n"),
         pt::Expect("LIST 1\r\n"),
         // Both replies of message 2 in one packet, before the client asked for them.
         pt::Send("+OK 1 10\r\n+OK\r\nSubject: =?big5?B?gP8=?= \r\n.\r\n+OK 2 20\r\n"),
         pt::Expect("TOP 2 0\r\n"), pt::Expect("LIST 2\r\n"), pt::Expect("QUIT\r\n"),
         pt::Send("+OK\r\n"), pt::WaitForClose()});
    Start(server);
    Connect();
    ExpectConnectedLook(2);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    EXPECT_EQ(Form1->li1->SubItem(1, 1), "2");
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EndConnection();
    EXPECT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}

TEST_F(HostileSessionTest, NegativeCountListsNothingAndAsksForNothing)
{
    pt::ScriptedServer server(
        Login("+OK -5 0\r\n", kPassword) +
        std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n"), pt::WaitForClose()});
    Start(server);
    Connect();
    ExpectConnectedLook(0);
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EndConnection();
    EXPECT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_EQ(server.Received(), kLoginSent + "QUIT\r\n");
}

// A count of INT_MAX: the rows come one by one as the summaries arrive (nothing is
// reserved for the count), and the user can give up at any moment.
TEST_F(HostileSessionTest, HugeCountFillsRowByRowAndTheUserCanCancel)
{
    pt::ScriptedServer server(Login("+OK 2147483647 1\r\n", kPassword) + pt::kNoCapa +
                              pt::SummaryDialogue(1) + pt::SummaryDialogue(2) +
                              std::vector<pt::Step>{pt::Expect("TOP 3 0\r\n"), pt::WaitForClose()} +
                              NextConnectWorks(kPassword));
    Start(server);
    // The user cancels once the rows of the messages the server answered are on screen,
    // while the fill still waits for the next one.
    int rowsWhenCancelled = -1;
    pt::When(
        Form2, "two rows and TOP 3",
        [&] {
            return Form1->li1->Count() >= 2 &&
                   server.Received().find("TOP 3 0\r\n") != std::string::npos;
        },
        [&] {
            rowsWhenCancelled = Form1->li1->Count();
            Form2->Button1->click();
        });
    Connect();
    EXPECT_EQ(rowsWhenCancelled, 2);
    ExpectDisconnectedLook();
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    // Dropped without QUIT.
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\n" + kSummariesSent + "TOP 3 0\r\n");
    Connect();
    EndConnection();
    EXPECT_TRUE(server.WaitDone(milliseconds(10000)));
}

// A server that answers ahead of the questions: its replies for message after message
// are always waiting, so no read of the client ever has to wait. The cancel button must
// work all the same, long before such a server runs out of replies.
TEST_F(HostileSessionTest, ServerAnsweringAheadCanStillBeCancelled)
{
    constexpr int kAnswered = 40000;
    std::string ahead = "-ERR\r\n";  // to the capability question: one at a time
    for (int n = 1; n <= kAnswered; ++n)
        ahead += "+OK\r\nSubject: s\r\n.\r\n+OK " + std::to_string(n) + " 1\r\n";
    pt::ScriptedServer server(Login("+OK 2147483647 1\r\n", kPassword) +
                              std::vector<pt::Step>{pt::Send(ahead), pt::WaitForClose()});
    Start(server);
    int rowsWhenCancelled = -1;
    pt::When(
        Form2, "100 rows", [] { return Form1->li1->Count() >= 100; },
        [&] {
            rowsWhenCancelled = Form1->li1->Count();
            Form2->Button1->click();
        });
    Connect();
    EXPECT_GE(rowsWhenCancelled, 100);
    EXPECT_LT(rowsWhenCancelled, kAnswered);
    ExpectDisconnectedLook();
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    server.Stop();
    ASSERT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_EQ(server.Received().find("QUIT"), std::string::npos);  // dropped without QUIT
}

// ---------------------------------------------------------------------------------------
// The server breaks while the user works with the list.

TEST_F(HostileSessionTest, ServerClosingWhileIdleLetsTheCommandsFailAndEndCleanly)
{
    pt::ScriptedServer server(Login("+OK 2 240\r\n", kPassword) + pt::kNoCapa +
                              pt::SummaryDialogue(1) + pt::SummaryDialogue(2) +
                              std::vector<pt::Step>{pt::Close()});
    Start(server);
    Connect();
    ExpectConnectedLook(2);
    EXPECT_TRUE(WaitUntil([] { return !Form2->pop3->Connected(); }, 5000));
    Form1->l2->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Error);
    EXPECT_EQ(boxes[0].text, "Not Connected.");
    EXPECT_EQ(Form1->li1->Count(), 2);
    EndConnection();
    EXPECT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\n" + kSummariesSent);
}

TEST_F(HostileSessionTest, ServerClosingAfterDeleKeepsTheRowsNotDeleted)
{
    pt::ScriptedServer server(Login("+OK 2 240\r\n", kPassword) + pt::kNoCapa +
                              pt::SummaryDialogue(1) + pt::SummaryDialogue(2) +
                              std::vector<pt::Step>{pt::Expect("DELE 2\r\n"), pt::Close()});
    Start(server);
    Connect();
    Form1->li1->SetChecked(0, true);  // message 1 is kept
    Form1->l2->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Connection closed by server.");
    // The unanswered delete's row stays, and so does the count: nothing is known deleted.
    EXPECT_EQ(Form1->li1->Count(), 2);
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有2封郵件"));
    EXPECT_FALSE(Form2->pop3->Connected());
    EndConnection();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\n" + kSummariesSent + "DELE 2\r\n");
}

TEST_F(HostileSessionTest, ServerClosingInsteadOfAnsweringQuitNeedsASecondEnd)
{
    pt::ScriptedServer server(Login("+OK 2 240\r\n", kPassword) + pt::kNoCapa +
                              pt::SummaryDialogue(1) + pt::SummaryDialogue(2) +
                              std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Close()});
    Start(server);
    Connect();
    Form1->l3->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Connection closed by server.");
    // The first end stops at the failed QUIT and keeps the rows; the second completes.
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->li1->Count(), 2);
    EndConnection();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\n" + kSummariesSent + "QUIT\r\n");
}

// ---------------------------------------------------------------------------------------
// The password: nowhere on the screen, also when the server echoes it in a refusal.

TEST_F(HostileSessionTest, PasswordIsShownNowhere)
{
    pt::ScriptedServer server(UpToPass() +
                              std::vector<pt::Step>{pt::Send("-ERR " + kPassword + " is wrong\r\n"),
                                                    pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n"),
                                                    pt::WaitForClose()});
    Start(server);
    Form2->pop3->ReportLevel = 255;  // even with every status reported
    QStringList shown;
    Form2->pop3->OnStatus = [&](QObject*, const std::string& text) {
        shown << QString::fromLatin1(text);
    };
    const auto collect = [&] {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* e = qobject_cast<QLineEdit*>(w)) shown << e->displayText();
            if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
            shown << w->windowTitle() << w->toolTip() << w->statusTip();
        }
        for (int p = 0; p < 2; ++p) shown << Form1->tb2->PanelText(p);
    };
    Form1->l1->Click();
    Form2->SelectAccount(0);
    EXPECT_EQ(Form2->t1->text(), QString::fromStdString(kPassword));
    collect();
    Form2->b1->click();  // refused
    collect();
    for (const Box& b : boxes) shown << b.text;
    ASSERT_TRUE(server.WaitDone(milliseconds(10000)));
    EXPECT_NE(server.Received().find("PASS " + kPassword), std::string::npos);
    EXPECT_FALSE(shown.join(QLatin1Char('|')).contains(QString::fromStdString(kPassword)))
        << shown.join(QLatin1Char('|')).toStdString();
}
