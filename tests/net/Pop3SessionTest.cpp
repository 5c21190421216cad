// SPDX-License-Identifier: GPL-3.0-or-later
// TNMPOP3 sessions against the scripted server: for each dialogue the exact bytes the
// client sent, the failure it raised, the events it fired and the state it left.

#include <gtest/gtest.h>
#include <QPointer>
#include <memory>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

// Constants here are built at start-up in the order they stand in the file, so kGreeting and
// kLoginBytes must stay above kSessionCases, whose rows copy them.
const std::string kGreeting = "+OK POP3 ready\r\n";

// The part of every login dialogue up to and including STAT.
std::vector<Step> Login(const std::string& statReply)
{
    // The last argument is the reply to PASS. PasswordAppearsInNoStatusText searches the status
    // texts for this same line, so change the two together.
    return LoginDialogue(statReply, "secret", kGreeting, "+OK logged in\r\n");
}
// What a client sends in a login that gets as far as STAT. It must use the same password as Login,
// or the scripts and the expected bytes disagree.
const std::string kLoginBytes = LoginBytes("secret");

// One row of the dialogue table: a server script, the calls made on the client and what must be
// true afterwards. Rows are filled by position, so a new field or a changed order means editing
// every row.
struct SessionCase {
    const char* name;
    // Steps the server plays in order. An empty script belongs to rows where the client must fail
    // or return without sending anything.
    std::vector<Step> script;
    // What the test does with the client; events and results go to `log`.
    std::function<void(TNMPOP3&, std::string& log)> act;
    std::string sent;   // every byte the client sent
    // Class and message joined by ": ". A server reply that is raised keeps its line end, as in
    // "Exception: -ERR go away\r\n", while a refused login gives the fixed text "Authentication
    // failed".
    std::string error;  // what the last call raised, "" for nothing
    std::string log;    // events fired, in order
    // Read after `act` returns, not at the time of an event. It outlives the session: a STAT reply
    // of "+OK 7 4500" still gives 7 after QUIT.
    int messageCount;
    bool connectedAfter;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

// The log parameter is unused here and in the next two helpers; it is there to match the signature
// of `act`.
void ConnectOnly(TNMPOP3& pop, std::string&)
{
    pop.Connect();
}

// Relies on Connect succeeding: if it raised, DELE would never be sent. The scripts for it
// therefore all have a login that works.
void ConnectThenDelete2(TNMPOP3& pop, std::string&)
{
    pop.Connect();
    pop.DeleteMailMessage(2);
}

void ConnectThenDisconnect(TNMPOP3& pop, std::string&)
{
    pop.Connect();
    pop.Disconnect();
}

// In each row `sent` must agree with the Expect steps of the script, joined in order. Rows that
// stay connected end in WaitForClose, which is met only when the test destroys the client. The
// refusal rows differ in what follows: a refused login, greeting or STAT makes the client send
// QUIT and close, while a refused DELE fires OnFailure and leaves the session open.
const SessionCase kSessionCases[] = {
    {"login_reads_the_count_then_fires_OnConnect",
     Login("+OK 3 4500\r\n") + std::vector{WaitForClose()}, ConnectOnly, kLoginBytes, "",
     "OnConnect(connected,count=3,notbusy);", 3, true},
    {"stat_without_size_still_gives_the_count", Login("+OK 3\r\n") + std::vector{WaitForClose()},
     ConnectOnly, kLoginBytes, "", "OnConnect(connected,count=3,notbusy);", 3, true},
    {"stat_with_a_bare_lf_line_end", Login("+OK 12\n") + std::vector{WaitForClose()}, ConnectOnly,
     kLoginBytes, "", "OnConnect(connected,count=12,notbusy);", 12, true},
    {"stat_count_that_is_no_number_gives_0",
     Login("+OK many 4500\r\n") + std::vector{WaitForClose()}, ConnectOnly, kLoginBytes, "",
     "OnConnect(connected,count=0,notbusy);", 0, true},
    {"negative_greeting_is_raised_and_quit_sent",
     {Send("-ERR go away\r\n"), Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()},
     ConnectOnly,
     "QUIT\r\n",
     "Exception: -ERR go away\r\n",
     "OnDisconnect;",
     0,
     false},
    {"refused_password_without_handler",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS secret\r\n"),
      Send("-ERR [AUTH] secret is wrong\r\n"), Expect("QUIT\r\n"), Send("+OK bye\r\n"),
      WaitForClose()},
     ConnectOnly,
     "USER joe\r\nPASS secret\r\nQUIT\r\n",
     "Exception: Authentication failed",
     "OnDisconnect;",
     0,
     false},
    {"refused_user_skips_pass",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("-ERR who\r\n"), Expect("QUIT\r\n"),
      Send("+OK bye\r\n"), WaitForClose()},
     ConnectOnly,
     "USER joe\r\nQUIT\r\n",
     "Exception: Authentication failed",
     "OnDisconnect;",
     0,
     false},
    {"password_refused_once_then_handler_retries_from_user",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS secret\r\n"),
      Send("-ERR no\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS better\r\n"),
      Send("+OK in\r\n"), Expect("STAT\r\n"), Send("+OK 1 10\r\n"), WaitForClose()},
     [](TNMPOP3& pop, std::string& log) {
         // Runs inside Connect, after the first PASS is refused. Setting `handled` asks for
         // another try, which starts again at USER, so the new password goes out in the second
         // PASS.
         pop.OnAuthenticationFailed = [&pop, &log](bool& handled) {
             log += "OnAuthenticationFailed;";
             pop.Password = "better";
             handled = true;
         };
         pop.Connect();
     },
     "USER joe\r\nPASS secret\r\nUSER joe\r\nPASS better\r\nSTAT\r\n",
     "",
     "OnAuthenticationFailed;OnConnect(connected,count=1,notbusy);",
     1,
     true},
    {"second_refusal_ends_even_with_a_handler",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS secret\r\n"),
      Send("-ERR no\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS secret\r\n"),
      Send("-ERR still no\r\n"), Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()},
     [](TNMPOP3& pop, std::string& log) {
         // Claims success but leaves the password as it was. The event is expected once in the log
         // although PASS is refused twice: the second refusal ends the login without asking again.
         pop.OnAuthenticationFailed = [&log](bool& handled) {
             log += "OnAuthenticationFailed;";
             handled = true;
         };
         pop.Connect();
     },
     "USER joe\r\nPASS secret\r\nUSER joe\r\nPASS secret\r\nQUIT\r\n",
     "Exception: Authentication failed",
     "OnAuthenticationFailed;OnDisconnect;",
     0,
     false},
    {"stat_refused_closes_then_OnConnect_runs_disconnected",
     Login("-ERR [IN-USE] locked\r\n") +
         std::vector{Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()},
     ConnectOnly, kLoginBytes + "QUIT\r\n", "Exception: -ERR [IN-USE] locked\r\n",
     "OnDisconnect;OnConnect(disconnected,count=0,notbusy);", 0, false},
    {"server_closes_before_the_greeting",
     {Close()},
     ConnectOnly,
     "",
     "ESockError: Connection closed by server",
     "OnDisconnect;",
     0,
     false},
    {"silent_server_times_out_without_quit",
     {WaitForClose()},
     [](TNMPOP3& pop, std::string&) {
         // Replaces the 5000 set by the test, so that the silent server ends the read soon. No
         // QUIT is expected, though OnDisconnect still fires.
         pop.TimeOut = 150;
         pop.Connect();
     },
     "",
     "EAbortError: Socket readln aborted",
     "OnDisconnect;",
     0,
     false},
    {"dele_sends_its_number_and_succeeds_on_ok",
     Login("+OK 3 4500\r\n") +
         std::vector{Expect("DELE 2\r\n"), Send("+OK marked\r\n"), WaitForClose()},
     ConnectThenDelete2, kLoginBytes + "DELE 2\r\n", "",
     "OnConnect(connected,count=3,notbusy);OnSuccess;", 3, true},
    {"dele_err_fires_OnFailure_and_raises_the_reply",
     Login("+OK 3 4500\r\n") +
         std::vector{Expect("DELE 2\r\n"), Send("-ERR no such message\r\n"), WaitForClose()},
     ConnectThenDelete2, kLoginBytes + "DELE 2\r\n", "Exception: -ERR no such message\r\n",
     "OnConnect(connected,count=3,notbusy);OnFailure;", 3, true},
    {"dele_bare_err_is_a_failure",
     Login("+OK 3 4500\r\n") + std::vector{Expect("DELE 2\r\n"), Send("-ERR\r\n"), WaitForClose()},
     ConnectThenDelete2, kLoginBytes + "DELE 2\r\n", "Exception: -ERR\r\n",
     "OnConnect(connected,count=3,notbusy);OnFailure;", 3, true},
    {"dele_reply_that_is_not_ok_is_a_failure",
     Login("+OK 3 4500\r\n") +
         std::vector{Expect("DELE 2\r\n"), Send("* what?\r\n"), WaitForClose()},
     ConnectThenDelete2, kLoginBytes + "DELE 2\r\n", "Exception: * what?\r\n",
     "OnConnect(connected,count=3,notbusy);OnFailure;", 3, true},
    {"quit_closes_the_session",
     Login("+OK 3 4500\r\n") + std::vector{Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()},
     ConnectThenDisconnect, kLoginBytes + "QUIT\r\n", "",
     "OnConnect(connected,count=3,notbusy);OnDisconnect;", 3, false},
    {"negative_quit_is_raised_after_the_close",
     Login("+OK 3 4500\r\n") +
         std::vector{Expect("QUIT\r\n"), Send("-ERR cannot expunge\r\n"), WaitForClose()},
     ConnectThenDisconnect, kLoginBytes + "QUIT\r\n", "Exception: -ERR cannot expunge\r\n",
     "OnConnect(connected,count=3,notbusy);OnDisconnect;", 3, false},
    {"disconnect_when_not_connected_does_nothing",
     {},
     [](TNMPOP3& pop, std::string&) { pop.Disconnect(); },
     "",
     "",
     "",
     0,
     false},
    {"delete_when_not_connected",
     {},
     [](TNMPOP3& pop, std::string&) { pop.DeleteMailMessage(1); },
     "",
     "Exception: Not Connected",
     "",
     0,
     false},
    {"count_stays_after_disconnect",
     Login("+OK 7 4500\r\n") + std::vector{Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()},
     ConnectThenDisconnect, kLoginBytes + "QUIT\r\n", "",
     "OnConnect(connected,count=7,notbusy);OnDisconnect;", 7, false},
    {"abort_drops_the_session_without_quit", Login("+OK 3 4500\r\n") + std::vector{WaitForClose()},
     [](TNMPOP3& pop, std::string&) {
         pop.Connect();
         // Unlike Disconnect, this adds no QUIT to the bytes sent, yet OnDisconnect fires and the
         // count of 3 remains.
         pop.Abort();
     },
     kLoginBytes, "", "OnConnect(connected,count=3,notbusy);OnDisconnect;", 3, false},
    {"empty_credentials_without_handler_open_nothing",
     {},
     [](TNMPOP3& pop, std::string&) {
         // One missing credential is enough. The failure comes before any connection, so not even
         // OnDisconnect is logged.
         pop.Password.clear();
         pop.Connect();
     },
     "",
     "Exception: Authentication failed",
     "",
     0,
     false},
    {"authentication_needed_handler_fills_in", Login("+OK 0 0\r\n") + std::vector{WaitForClose()},
     [](TNMPOP3& pop, std::string& log) {
         // The handler supplies the name before anything is sent, so the server sees the same
         // bytes as in an ordinary login.
         pop.UserID.clear();
         pop.OnAuthenticationNeeded = [&pop, &log](bool& handled) {
             log += "OnAuthenticationNeeded;";
             pop.UserID = "joe";
             handled = true;
         };
         pop.Connect();
     },
     kLoginBytes, "", "OnAuthenticationNeeded;OnConnect(connected,count=0,notbusy);", 0, true},
};

class SessionTest : public ::testing::TestWithParam<SessionCase> {};

// Plays one row: start the server, set up a client with logging handlers, run `act`, compare the
// client's state, then destroy the client and compare what the server received.
TEST_P(SessionTest, Dialogue)
{
    const auto& c = GetParam();
    ScriptedServer server(c.script);
    auto pop = std::make_unique<TNMPOP3>();
    std::string log;
    pop->Host = "127.0.0.1";
    pop->Port = server.Port();
    pop->UserID = "joe";
    pop->Password = "secret";
    pop->TimeOut = 5000;  // a hang fails the test instead of blocking the run
    TNMPOP3* p = pop.get();
    // Records the client's state at the moment of the event, which can differ from the state after
    // Connect. When STAT is refused, the handler runs already disconnected with a count of 0.
    pop->OnConnect = [p, &log](QObject* sender) {
        EXPECT_EQ(sender, p);
        log += std::string("OnConnect(") + (p->Connected() ? "connected" : "disconnected") +
               ",count=" + std::to_string(p->MessageCount()) + (p->Busy() ? ",busy" : ",notbusy") +
               ");";
    };
    pop->OnDisconnect = [&log](QObject*) { log += "OnDisconnect;"; };
    pop->OnSuccess = [&log](QObject*) { log += "OnSuccess;"; };
    pop->OnFailure = [&log](QObject*) { log += "OnFailure;"; };

    EXPECT_EQ(ErrorOf([&] { c.act(*pop, log); }), c.error);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(pop->MessageCount(), c.messageCount);
    EXPECT_EQ(pop->Connected(), c.connectedAfter);
    // Holds for every row, so a call that raises must clear the busy state too.
    EXPECT_FALSE(pop->Busy());
    // Closes the connection of rows that are still connected; without it their WaitForClose step
    // would not be met and WaitDone would fail. `log` is still alive here, should a handler write
    // to it.
    pop.reset();
    // Bytes are compared only once the script has ended, so that a late QUIT is counted too.
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), c.sent);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Dialogues, SessionTest, ::testing::ValuesIn(kSessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Calls made by handlers while an operation of the client waits.

class WaitingSession : public ::testing::Test {
protected:
    // Logs in; then the server stalls `stall` before it answers the next command.
    void Open(std::vector<Step> after)
    {
        // `after` holds only the steps that follow a login to a mailbox of 2 messages.
        server = std::make_unique<ScriptedServer>(Login("+OK 2 900\r\n") + after);
        pop = new TNMPOP3;
        pop->Host = "127.0.0.1";
        pop->Port = server->Port();
        pop->UserID = "joe";
        pop->Password = "secret";
        pop->TimeOut = 5000;
        pop->Connect();
        ASSERT_TRUE(pop->Connected());
    }
    // Deleting a null pointer does nothing, so tests may destroy the client themselves.
    void TearDown() override { delete pop; }

    QObject scope;  // timers of a test die with it
    std::unique_ptr<ScriptedServer> server;
    // Does not own the client, but turns null when it is destroyed from anywhere, even inside a
    // handler.
    QPointer<TNMPOP3> pop;
};

TEST_F(WaitingSession, BusyClientIgnoresSummaryAndDeleteFromHandlers)
{
    // The refused CAPA does not stop the summary; TOP and LIST follow. The stall keeps GetSummary
    // waiting long enough for the handler to run in the middle of it.
    Open({Expect("CAPA\r\n"), Send("-ERR\r\n"), Expect("TOP 1 0\r\n"), Stall(150ms),
          Send("+OK\r\nSubject: one\r\n\r\n.\r\n"), Expect("LIST 1\r\n"), Send("+OK 1 100\r\n"),
          WaitForClose()});
    // Without this flag the test would also pass if the handler never ran.
    bool handlerRan = false;
    // Must be set up before GetSummary, which returns only when the whole exchange is over.
    WhenSeen(&scope, *server, "TOP 1 0\r\n", [&] {
        EXPECT_TRUE(pop->Busy());
        pop->GetSummary(2);
        pop->DeleteMailMessage(1);
        handlerRan = true;
    });
    pop->GetSummary(1);
    EXPECT_TRUE(handlerRan);
    EXPECT_FALSE(pop->Busy());
    // The text after "Subject:" is kept as it came, with its leading space.
    EXPECT_EQ(pop->LastSummary().Subject, " one");
    delete pop;
    ASSERT_TRUE(server->WaitDone(5s));
    // Neither TOP 2 nor DELE 1 appears: the calls made while busy sent nothing, then or later.
    EXPECT_EQ(server->Received(), kLoginBytes + "CAPA\r\nTOP 1 0\r\nLIST 1\r\n");
}

TEST_F(WaitingSession, AbortFromAHandlerDropsTheSessionWithoutQuit)
{
    Open({Expect("CAPA\r\n"), Send("-ERR\r\n"), Expect("TOP 1 0\r\n"), WaitForClose()});
    WhenSeen(&scope, *server, "TOP 1 0\r\n", [&] { pop->Abort(); });
    // The waiting GetSummary is what raises, with the same text as a timeout.
    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(1); }), "EAbortError: Socket readln aborted");
    EXPECT_FALSE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    pop->Disconnect();  // nothing left to quit
    // The client still exists here, so it was Abort that closed the connection.
    ASSERT_TRUE(server->WaitDone(5s));
    EXPECT_EQ(server->Received(), kLoginBytes + "CAPA\r\nTOP 1 0\r\n");
}

TEST_F(WaitingSession, TimeOutInsideTheSessionDropsItWithoutQuit)
{
    Open({Expect("DELE 1\r\n"), WaitForClose()});
    // Set after Open, so the login itself keeps the longer limit.
    pop->TimeOut = 150;
    int failures = 0;
    pop->OnFailure = [&](QObject*) { ++failures; };
    EXPECT_EQ(ErrorOf([&] { pop->DeleteMailMessage(1); }), "EAbortError: Socket readln aborted");
    EXPECT_FALSE(pop->Connected());
    // OnFailure belongs to a negative reply, as in the dele rows above; a timeout only raises.
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(server->WaitDone(5s));
    EXPECT_EQ(server->Received(), kLoginBytes + "DELE 1\r\n");
}

TEST_F(WaitingSession, DestroyingTheClientFromAHandlerEndsTheOperation)
{
    Open({Expect("CAPA\r\n"), Send("-ERR\r\n"), Expect("TOP 1 0\r\n"), WaitForClose()});
    // Destroys the client while its own GetSummary is still on the call stack. That call must end
    // by raising and must not touch the object again.
    WhenSeen(&scope, *server, "TOP 1 0\r\n", [&] { delete pop.data(); });
    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(1); }), "EAbortError: Socket readln aborted");
    EXPECT_TRUE(pop.isNull());
    ASSERT_TRUE(server->WaitDone(5s));
    EXPECT_EQ(server->Received(), kLoginBytes + "CAPA\r\nTOP 1 0\r\n");
}

TEST(Session, OnConnectHandlerCanFetchSummariesAndItsFailureLeavesTheSessionOpen)
{
    // Unlike the two-message sessions above, this script expects no CAPA before TOP.
    ScriptedServer server(Login("+OK 1 100\r\n") +
                          std::vector{Expect("TOP 1 0\r\n"), Send("+OK\r\nFrom: a@b\r\n\r\n.\r\n"),
                                      Expect("LIST 1\r\n"), Send("+OK 1 100\r\n"), WaitForClose()});
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    pop.UserID = "joe";
    pop.Password = "secret";
    // GetSummary is ignored on a busy client, so this works only because Connect is no longer busy
    // when it fires OnConnect.
    pop.OnConnect = [&](QObject*) {
        for (int n = 1; n <= pop.MessageCount(); ++n) pop.GetSummary(n);
        // Must come out of Connect unchanged, without closing the session.
        throw Exception("handler failed");
    };
    EXPECT_EQ(ErrorOf([&] { pop.Connect(); }), "Exception: handler failed");
    EXPECT_TRUE(pop.Connected());
    EXPECT_EQ(pop.LastSummary().From, " a@b");
    EXPECT_EQ(pop.LastSummary().Bytes, 100);
}

TEST(Session, PasswordAppearsInNoStatusText)
{
    ScriptedServer server(Login("+OK 0 0\r\n") +
                          std::vector{Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()});
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    pop.UserID = "joe";
    pop.Password = "secret";
    pop.ReportLevel = 255;
    std::string statuses;
    // The "|" marks where each status ends, so the last check can ask for a status that ends with
    // the server's reply.
    pop.OnStatus = [&](QObject*, const std::string& text) { statuses += text + "|"; };
    pop.Connect();
    pop.Disconnect();
    EXPECT_EQ(statuses.find("secret"), std::string::npos) << statuses;
    // Shows that statuses were reported during the PASS exchange; otherwise the check above would
    // pass on an empty string.
    EXPECT_NE(statuses.find("+OK logged in\r\n|"), std::string::npos) << statuses;
}

}  // namespace
