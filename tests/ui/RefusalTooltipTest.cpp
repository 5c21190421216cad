// SPDX-License-Identifier: GPL-3.0-or-later
// What the status bar's tooltip says when a server refuses: its line (or the client's
// words where the line may echo the password), what the response code means and what to
// do; that a refusal stays the reason when the server closes right after it; and that a
// QUIT which fails after deletions says they were not carried out.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>

#include "ScriptedServer.h"
#include "UiFixture.h"
#include "core/Base64.h"
#include "core/SaslText.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitTranslation.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using std::chrono::milliseconds;

namespace {

QString Tooltip()
{
    return Form1->tb2->Panel(1)->toolTip();
}

// The minute a login `seconds` after `from` is due, rounded up, as the tooltip shows it:
// worked out here from the clock, apart from how the program does it.
QString DueAt(const QDateTime& from, int seconds)
{
    const QDateTime due = from.addSecs(seconds);
    const qint64 ms = due.toMSecsSinceEpoch();
    const qint64 minute = 60000;
    const QDateTime rounded = QDateTime::fromMSecsSinceEpoch((ms + minute - 1) / minute * minute);
    return rounded.toString(QStringLiteral("HH:mm"));
}

const std::string kPlainResponse = ovrilo::EncodeBase64(ovrilo::PlainMessage("joe", "pw"));

// Greeting, USER and PASS, up to the PASS reply.
std::vector<pt::Step> UpToPass()
{
    return {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Send("+OK\r\n"),
            pt::Expect("PASS pw\r\n")};
}

// Greeting, a CAPA that offers PLAIN (and `moreCapa` lines) and AUTH PLAIN, up to its
// outcome.
std::vector<pt::Step> UpToPlainOutcome(const std::string& moreCapa = "")
{
    return {pt::Send("+OK ready\r\n"),
            pt::Expect("CAPA\r\n"),
            pt::Send("+OK\r\nSASL PLAIN\r\n" + moreCapa + ".\r\n"),
            pt::Expect("AUTH PLAIN\r\n"),
            pt::Send("+ \r\n"),
            pt::Expect(kPlainResponse + "\r\n")};
}

const std::vector<pt::Step> kQuitAnswered = {pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")};

}  // namespace

class RefusalTooltipTest : public ScriptedUiTest {
protected:
    void StartWithOptions(pt::ScriptedServer& server, const std::string& options)
    {
        StartWith("Home;127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw" + options + "\r\n");
    }
    void ExpectFailedLook()
    {
        EXPECT_FALSE(Form2->isVisible());
        EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線失敗!"));
        EXPECT_FALSE(Form2->pop3->Connected());
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    }
};

// ---------------------------------------------------------------------------------------
// A failed login: the panel says it failed, as ever; the tooltip says why.

struct TooltipCase {
    const char* name;
    const char* options;  // after the password in the account line
    std::vector<pt::Step> script;
    const char* tooltip;  // UTF-8
};

void PrintTo(const TooltipCase& c, std::ostream* os)
{
    *os << c.name;
}

const TooltipCase kTooltipCases[] = {
    // A server that refuses and closes at once: the QUIT after it meets a closed
    // connection, and the refusal stays the reason.
    {"refusal_without_code_then_close", "",
     UpToPass() + std::vector<pt::Step>{pt::Send("-ERR Authentication failed (bad password?)\r\n"),
                                        pt::Close()},
     "Authentication failed"},
    {"auth_then_reset", "",
     UpToPass() +
         std::vector<pt::Step>{pt::Send("-ERR [AUTH] Authentication failed.\r\n"), pt::Reset()},
     "Authentication failed\n伺服器拒絕了使用者名稱或密碼，請檢查是否正確。"},
    {"login_delay_without_a_number_then_close", "",
     UpToPass() + std::vector<pt::Step>{pt::Send("-ERR [LOGIN-DELAY] too soon\r\n"), pt::Close()},
     "Authentication failed\n此伺服器每隔幾分鐘才允許登入一次，請稍後再試。"},
    {"in_use_at_stat", "",
     UpToPass() +
         std::vector<pt::Step>{pt::Send("+OK\r\n"), pt::Expect("STAT\r\n"),
                               pt::Send("-ERR [IN-USE] Mailbox locked\r\n")} +
         kQuitAnswered,
     "-ERR [IN-USE] Mailbox locked\n另一個程式正在使用這個信箱，請關閉它，或稍候再試。"},
    {"sys_temp_after_auth_then_close", ";auth=plain",
     UpToPlainOutcome() +
         std::vector<pt::Step>{pt::Send("-ERR [SYS/TEMP] Try again later\r\n"), pt::Close()},
     "-ERR [SYS/TEMP] Try again later\n伺服器暫時發生問題，請稍後再試。"},
    {"sys_perm_greeting", "",
     std::vector<pt::Step>{pt::Send("-ERR [SYS/PERM] Service closed\r\n")} + kQuitAnswered,
     "-ERR [SYS/PERM] Service closed\n伺服器發生持續的問題，請洽詢伺服器的管理員。"},
    // No socket error number: the words alone.
    {"reset_after_user",
     "",
     {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Reset()},
     "Connection reset by peer"},
    {"mechanism_not_offered", ";auth=scram-sha-256",
     std::vector<pt::Step>{pt::Send("+OK ready\r\n"), pt::Expect("CAPA\r\n"),
                           pt::Send("+OK\r\nSASL PLAIN LOGIN\r\n.\r\n")} +
         kQuitAnswered,
     "The server does not offer SCRAM-SHA-256; it offers PLAIN, LOGIN"},
};

class RefusalTooltip : public RefusalTooltipTest,
                       public ::testing::WithParamInterface<TooltipCase> {};

TEST_P(RefusalTooltip, SaysWhatTheRefusalMeans)
{
    const TooltipCase& c = GetParam();
    pt::ScriptedServer server(c.script);
    StartWithOptions(server, c.options);
    Watchdog(server);
    Connect();
    ExpectFailedLook();
    EXPECT_EQ(Tooltip(), U(c.tooltip));
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}

INSTANTIATE_TEST_SUITE_P(, RefusalTooltip, ::testing::ValuesIn(kTooltipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The delay as the server's CAPA gave it, in minutes, and the time from which a login is
// due: never earlier than the delay from now.
TEST_F(RefusalTooltipTest, LoginDelayNamesTheMinutesFromCapaAndTheTimeToTryAgain)
{
    pt::ScriptedServer server(
        UpToPlainOutcome("LOGIN-DELAY 900\r\n") +
        std::vector<pt::Step>{pt::Send("-ERR [LOGIN-DELAY] Wait before logging in again\r\n"),
                              pt::Close()});
    StartWithOptions(server, ";auth=plain");
    Watchdog(server);
    const QDateTime before = QDateTime::currentDateTime();
    Connect();
    const QDateTime after = QDateTime::currentDateTime();
    ExpectFailedLook();
    const QString line = U("-ERR [LOGIN-DELAY] Wait before logging in again\n");
    const QString early =
        line + U("此伺服器每15分鐘只允許登入一次，請於") + DueAt(before, 900) + U("後再試。");
    const QString late =
        line + U("此伺服器每15分鐘只允許登入一次，請於") + DueAt(after, 900) + U("後再試。");
    EXPECT_TRUE(Tooltip() == early || Tooltip() == late) << Tooltip().toStdString();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
}

// In English, and with the user's own delay, which the server told after an earlier login
// (RFC 2449, 6.5): an account without options sends the bytes it always has.
TEST_F(RefusalTooltipTest, LoginDelayOfTheUserFromAnEarlierSessionInEnglish)
{
    struct English {
        English() { tk::InstallEnglish(*QCoreApplication::instance()); }
        ~English() { tk::RemoveTranslation(*QCoreApplication::instance()); }
    } english;
    pt::ScriptedServer server(
        Login("+OK 2 240\r\n") +
        std::vector<pt::Step>{pt::Expect("CAPA\r\n"),
                              pt::Send("+OK\r\nTOP\r\nLOGIN-DELAY 600\r\n.\r\n")} +
        pt::SummaryDialogue(1) + pt::SummaryDialogue(2) + kQuitAnswered +
        std::vector<pt::Step>{pt::Accept()} + UpToPass() +
        std::vector<pt::Step>{pt::Send("-ERR [LOGIN-DELAY] Too soon\r\n")} + kQuitAnswered);
    Start(server);
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 2);
    Form1->l3->Click();
    EXPECT_TRUE(Form1->QuitConfirmed());
    const QDateTime before = QDateTime::currentDateTime();
    Connect();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(Form1->tb2->PanelText(1), "Could not connect to Home!");
    const QString line =
        "Authentication failed\nThis server allows a login only every 10 minutes; try again at ";
    EXPECT_TRUE(Tooltip() == line + DueAt(before, 600) + "." ||
                Tooltip() == line + DueAt(after, 600) + ".")
        << Tooltip().toStdString();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_EQ(server.Received(), pt::LoginBytes() +
                                     "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\n"
                                     "LIST 2\r\nQUIT\r\nUSER joe\r\nPASS pw\r\n"
                                     "QUIT\r\n");
}

// ---------------------------------------------------------------------------------------
// QUIT after deletions: only a QUIT the server takes carries them out (RFC 1939, 6).

struct QuitCase {
    const char* name;
    std::vector<pt::Step> quit;  // the server's answer to QUIT
    bool confirmed;
    const char* tooltip;  // after the failed end, and after the end that follows
};

void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.name;
}

const QuitCase kQuitCases[] = {
    {"refused",
     {pt::Send("-ERR some deleted messages not removed\r\n"), pt::WaitForClose()},
     false,
     "-ERR some deleted messages not removed\n"
     "伺服器未確認刪除：依 RFC 1939，標記刪除的1封郵件未刪除或未全部刪除。"},
    {"closed",
     {pt::Close()},
     false,
     "Connection closed by server\n伺服器未確認刪除：依 RFC 1939，標記刪除的1封郵件並未刪除。"},
    {"confirmed", {pt::Send("+OK bye\r\n"), pt::WaitForClose()}, true, ""},
};

class QuitAfterDeletions : public RefusalTooltipTest,
                           public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitAfterDeletions, SaysWhetherTheServerCarriedThemOut)
{
    const QuitCase& c = GetParam();
    pt::ScriptedServer server(LoginAndList() +
                              std::vector<pt::Step>{pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"),
                                                    pt::Expect("QUIT\r\n")} +
                              c.quit);
    Start(server);
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 2);
    Form1->li1->SetChecked(0, true);  // message 1 is kept
    Form1->l2->trigger();
    ASSERT_EQ(Form1->li1->Count(), 1);
    Form1->l3->trigger();
    EXPECT_EQ(Form1->QuitConfirmed(), c.confirmed);
    EXPECT_EQ(Tooltip(), U(c.tooltip));
    if (!c.confirmed) {
        // The box says why, as ever, and the rows stay until the connection is ended again.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(Form1->li1->Count(), 1);
        Form1->l3->trigger();
    }
    EXPECT_EQ(boxes.size(), c.confirmed ? 0u : 1u);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_EQ(Form1->li1->Count(), 0);
    // Still said without a session, until the next one is listed.
    EXPECT_EQ(Tooltip(), U(c.tooltip));
    server.Stop();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_EQ(server.Received(), kListedSent + "DELE 2\r\nQUIT\r\n");
}

INSTANTIATE_TEST_SUITE_P(, QuitAfterDeletions, ::testing::ValuesIn(kQuitCases),
                         [](const auto& info) { return std::string(info.param.name); });
