// SPDX-License-Identifier: GPL-3.0-or-later
// While the program waits for a server: the busy cursor, the end of a wait on a silent
// server, and the ways out the user keeps (cancel, Esc).

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QTest>

#include "ScriptedServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using std::chrono::milliseconds;

namespace {

bool BusyCursorShown()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c != nullptr && c->shape() == Qt::BusyCursor;
}

const std::string kLoginSent = pt::LoginBytes();

// The limit of a silent wait, short for these tests.
constexpr int kShortLimitMs = 300;

}  // namespace

class ServerWaitTest : public ScriptedUiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        TForm2::serverSilenceLimitMs = kShortLimitMs;
    }
    void TearDown() override
    {
        TForm2::serverSilenceLimitMs = TForm2::kServerSilenceLimitMs;
        UiTest::TearDown();
    }
};

// ---------------------------------------------------------------------------------------
// A login that meets a silent server ends as a failed login, with the time-out as reason.

struct SilenceCase {
    const char* name;
    std::vector<pt::Step> script;  // the server falls silent where the script ends
    std::string sent;              // everything the client sent: no QUIT after the silence
};
inline void PrintTo(const SilenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginMeetsSilence : public ServerWaitTest,
                          public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(LoginMeetsSilence, EndsAsTimedOutWithABusyCursorMeanwhile)
{
    const SilenceCase& c = GetParam();
    pt::ScriptedServer server(c.script + std::vector<pt::Step>{pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    bool busyDuringWait = false;
    QString panelDuringWait;
    // Once the server has fallen silent, long before the limit runs out.
    pt::When(
        Form2, std::string("the server to fall silent in ") + c.name,
        [&] { return server.WaitingForClient() && server.Received() == c.sent; },
        [&] {
            busyDuringWait = BusyCursorShown();
            panelDuringWait = Form1->tb2->PanelText(1);
        });
    Connect();
    EXPECT_TRUE(busyDuringWait);
    EXPECT_EQ(panelDuringWait, U("尚未連線"));  // the status texts do not change for the wait
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線失敗!"));
    // The reason names the program's own limit, not the one shortened for the test.
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(),
              "The server timed out: it sent nothing for 90 seconds");
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_EQ(server.Received(), c.sent);
}

const SilenceCase kSilenceCases[] = {
    {"NoGreeting", {}, ""},
    {"NoReplyToPass",
     {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Send("+OK\r\n"),
      pt::Expect("PASS pw\r\n")},
     "USER joe\r\nPASS pw\r\n"},
    {"NoSummaryOfMessage2",
     Login("+OK 2 240\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) +
         std::vector<pt::Step>{pt::Expect("TOP 2 0\r\n")},
     kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\n"},
};
INSTANTIATE_TEST_SUITE_P(, LoginMeetsSilence, ::testing::ValuesIn(kSilenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A mailbox command that meets a silent server fails as any failed command does: the
// error box, the connected look kept until end connection is chosen again.

TEST_F(ServerWaitTest, SilentDeleteTimesOutDropsTheSessionWithoutQuit)
{
    pt::ScriptedServer server(LoginAndList() +
                              std::vector<pt::Step>{pt::Expect("DELE 2\r\n"), pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 2);
    Form1->li1->SetChecked(0, true);
    bool busyDuringWait = false;
    pt::WhenSeen(Form1, server, "DELE 2\r\n", [&] { busyDuringWait = BusyCursorShown(); });
    Form1->l2->trigger();
    EXPECT_TRUE(busyDuringWait);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Error);
    EXPECT_EQ(boxes[0].text, "Socket readln aborted.");
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->li1->Count(), 2);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip().toStdString(), TForm2::TimedOutReason());
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_EQ(server.Received(), kListedSent + "DELE 2\r\n");

    // End connection then completes at once: there is no session left to end.
    Form1->l3->Click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().isEmpty());
}

TEST_F(ServerWaitTest, SilentQuitTimesOutAndTheConnectedLookStaysUntilChosenAgain)
{
    pt::ScriptedServer server(LoginAndList() +
                              std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 2);
    bool busyDuringWait = false;
    pt::WhenSeen(Form1, server, "QUIT\r\n", [&] { busyDuringWait = BusyCursorShown(); });
    Form1->l3->trigger();
    EXPECT_TRUE(busyDuringWait);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Socket readln aborted.");
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->li1->Count(), 2);
    EXPECT_TRUE(Form1->l3->isEnabled());
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip().toStdString(), TForm2::TimedOutReason());
    Form1->l3->Click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
}

// ---------------------------------------------------------------------------------------
// The user's ways out of a wait, long before the limit.

struct WayOutCase {
    const char* name;
    void (*act)();
};
inline void PrintTo(const WayOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class WayOut : public ServerWaitTest, public ::testing::WithParamInterface<WayOutCase> {};

TEST_P(WayOut, EndsTheAttemptAsCancelledAndTheBusyCursorGoes)
{
    TForm2::serverSilenceLimitMs = TForm2::kServerSilenceLimitMs;
    pt::ScriptedServer server(Login("+OK 2 240\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) +
                              std::vector<pt::Step>{pt::Expect("TOP 2 0\r\n"), pt::WaitForClose()});
    Start(server);
    Watchdog(server);
    bool busyDuringWait = false;
    pt::WhenSeen(Form2, server, kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\n", [&] {
        busyDuringWait = BusyCursorShown();
        GetParam().act();
    });
    Connect();
    EXPECT_TRUE(busyDuringWait);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().isEmpty());
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\n");
}

const WayOutCase kWayOutCases[] = {
    {"CancelButton", [] { Form2->Button1->click(); }},
    {"AltTwo", [] { QTest::keyClick(Form2, Qt::Key_2, Qt::AltModifier); }},
    {"EscOnTheDialog", [] { QTest::keyClick(Form2, Qt::Key_Escape); }},
    {"EscOnTheCancelButton", [] { QTest::keyClick(Form2->Button1, Qt::Key_Escape); }},
};
INSTANTIATE_TEST_SUITE_P(, WayOut, ::testing::ValuesIn(kWayOutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Esc while no attempt runs: the dialog closes as with its cancel button, from whichever
// control has the focus; Enter keeps its meaning.

struct EscCase {
    const char* name;
    QWidget* (*target)();
};
inline void PrintTo(const EscCase& c, std::ostream* os)
{
    *os << c.name;
}

class EscInTheDialog : public UiTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscInTheDialog, ClosesItAsCancelDoes)
{
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    Form1->l1->Click();
    Form2->SelectAccount(0);
    ASSERT_FALSE(Form1->isEnabled());
    QTest::keyClick(GetParam().target(), Qt::Key_Escape);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

const EscCase kEscCases[] = {
    {"AccountList", [] { return static_cast<QWidget*>(Form2->cb1); }},
    {"AccountListEdit", [] { return static_cast<QWidget*>(Form2->cb1->lineEdit()); }},
    {"Password", [] { return static_cast<QWidget*>(Form2->t1); }},
    {"ConnectButton", [] { return static_cast<QWidget*>(Form2->b1); }},
    {"CancelButton", [] { return static_cast<QWidget*>(Form2->Button1); }},
};
INSTANTIATE_TEST_SUITE_P(, EscInTheDialog, ::testing::ValuesIn(kEscCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, EnterInThePasswordStillConnectsAndEscOnTheListStillEndsTheConnection)
{
    pt::ScriptedServer server(Login("+OK 0 0\r\n") + std::vector<pt::Step>{pt::Expect("QUIT\r\n"),
                                                                           pt::Send("+OK\r\n"),
                                                                           pt::WaitForClose()});
    StartWith("Home;127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw\r\n");
    Watchdog(server);
    Form1->l1->Click();
    Form2->SelectAccount(0);
    QTest::keyClick(Form2->t1, Qt::Key_Return);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    EXPECT_TRUE(Form2->isVisible());  // connected: shown, disabled
    // Esc goes to the focused main window's list, not to the disabled dialog.
    Form1->li1->setFocus();
    QTest::keyClick(Form1->li1, Qt::Key_Escape);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}
