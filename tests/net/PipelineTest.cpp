// SPDX-License-Identifier: GPL-3.0-or-later
// Summaries sent ahead (RFC 2449 PIPELINING): the same rows as one command at a time,
// the one-at-a-time dialogue exactly when the server does not offer it, and no reply
// ever taken for another command's.

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/Pop3Server.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

const std::string kLoginSent = LoginBytes();

std::string TopCommand(int n)
{
    return "TOP " + std::to_string(n) + " 0\r\n";
}
std::string ListCommand(int n)
{
    return "LIST " + std::to_string(n) + "\r\n";
}
std::string TopReply(int n, const std::string& tag = "message")
{
    return "+OK\r\nSubject: " + tag + " " + std::to_string(n) + "\r\nFrom: sender" +
           std::to_string(n) + "@x\r\n\r\n.\r\n";
}
std::string ListReply(int n)
{
    return "+OK " + std::to_string(n) + " " + std::to_string(100 * n) + "\r\n";
}

struct Row {
    std::string subject;
    std::string from;
    int bytes;
    bool operator==(const Row&) const = default;
};

std::unique_ptr<TNMPOP3> Client(const ScriptedServer& server)
{
    return ScriptedClient(server, "pw", 5000);
}

// What the connect dialog reads of every summary, each next one announced.
std::vector<Row> FetchAll(TNMPOP3& pop)
{
    std::vector<Row> rows;
    for (int n = 1; n <= pop.MessageCount(); ++n) {
        pop.GetSummary(n, n < pop.MessageCount());
        const TSummary& s = pop.LastSummary();
        rows.push_back({s.Subject, s.From, s.Bytes});
    }
    return rows;
}

// ---------------------------------------------------------------------------------------
// What the server answers to CAPA decides the dialogue, never the rows.

struct CapaCase {
    const char* name;
    std::string capaReply;
    bool pipelined;
};

void PrintTo(const CapaCase& c, std::ostream* os)
{
    *os << c.name;
}

const CapaCase kCapaCases[] = {
    {"capa_refused", "-ERR Unknown command.\r\n", false},
    {"no_pipelining_offered", "+OK Capability list follows\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n", false},
    {"pipelining_as_argument_is_no_capability", "+OK\r\nX-NOT PIPELINING\r\n.\r\n", false},
    {"pipelining", "+OK\r\nTOP\r\nPIPELINING\r\nUIDL\r\n.\r\n", true},
    {"pipelining_in_lower_case_with_a_bare_lf", "+OK\r\nuidl\npipelining\n.\n", true},
};

class CapaTest : public ::testing::TestWithParam<CapaCase> {};

TEST_P(CapaTest, SameRowsAndTheDialogueTheServerAllows)
{
    const CapaCase& c = GetParam();
    constexpr int kCount = 3;
    std::vector<Step> script =
        LoginDialogue("+OK 3 600\r\n") + std::vector{Expect("CAPA\r\n"), Send(c.capaReply)};
    std::string sent = kLoginSent + "CAPA\r\n";
    if (c.pipelined) {
        // All three fit one window: every command goes out before the first reply is read.
        std::string replies;
        for (int n = 1; n <= kCount; ++n) {
            script = script + std::vector{Expect(TopCommand(n)), Expect(ListCommand(n))};
            sent += TopCommand(n) + ListCommand(n);
            replies += TopReply(n) + ListReply(n);
        }
        script.push_back(Send(replies));
    } else {
        for (int n = 1; n <= kCount; ++n) {
            script = script + std::vector{Expect(TopCommand(n)), Send(TopReply(n)),
                                          Expect(ListCommand(n)), Send(ListReply(n))};
            sent += TopCommand(n) + ListCommand(n);
        }
    }
    script = script + std::vector{Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()};
    ScriptedServer server(script);
    auto pop = Client(server);
    pop->Connect();

    const std::vector<Row> rows = FetchAll(*pop);
    EXPECT_EQ(pop->SessionPipelining(),
              c.pipelined ? TNMPOP3::Pipelining::On : TNMPOP3::Pipelining::Off);
    pop->Disconnect();
    const std::vector<Row> expected = {{" message 1", " sender1@x", 100},
                                       {" message 2", " sender2@x", 200},
                                       {" message 3", " sender3@x", 300}};
    EXPECT_EQ(rows, expected);
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), sent + "QUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

INSTANTIATE_TEST_SUITE_P(Servers, CapaTest, ::testing::ValuesIn(kCapaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pipeline, OneMessageAsksNoCapa)
{
    ScriptedServer server(LoginDialogue("+OK 1 100\r\n") +
                          std::vector{Expect(TopCommand(1)), Send(TopReply(1)),
                                      Expect(ListCommand(1)), Send(ListReply(1)),
                                      Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    EXPECT_EQ(FetchAll(*pop), (std::vector<Row>{{" message 1", " sender1@x", 100}}));
    EXPECT_EQ(pop->SessionPipelining(), TNMPOP3::Pipelining::Unknown);
    pop->Disconnect();
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kLoginSent + TopCommand(1) + ListCommand(1) + "QUIT\r\n");
}

// Message 2 of a window fails. The caller sees what one command at a time would show; the
// replies already asked for after it are read and thrown away before the next command
// goes out, and none of them is taken for that command's reply or a later summary.
TEST(Pipeline, FailingTopInTheMiddleOfAWindow)
{
    constexpr int kCount = 4;
    std::string batch;
    for (int n = 1; n <= kCount; ++n) batch += TopCommand(n) + ListCommand(n);
    std::vector<Step> script = LoginDialogue("+OK 4 1000\r\n") +
                               std::vector{Expect("CAPA\r\n"), Send("+OK\r\nPIPELINING\r\n.\r\n")};
    for (int n = 1; n <= kCount; ++n)
        script = script + std::vector{Expect(TopCommand(n)), Expect(ListCommand(n))};
    script =
        script +
        std::vector{Send(TopReply(1) + ListReply(1) +
                         "-ERR Message 2 expunged.\r\n-ERR Message 2 expunged.\r\n"),
                    // The rest comes late: whatever the client sends meanwhile, it sends too early.
                    Stall(300ms),
                    Send(TopReply(3, "stale") + ListReply(3) + TopReply(4, "stale") + ListReply(4)),
                    Expect("DELE 1\r\n"), Send("-ERR Message is locked\r\n"),
                    // Asked anew, message 3 comes from the new replies: 3 and 4 go out again.
                    Expect(TopCommand(3)), Expect(ListCommand(3)), Expect(TopCommand(4)),
                    Expect(ListCommand(4)),
                    Send(TopReply(3, "fresh") + ListReply(3) + TopReply(4, "fresh") + ListReply(4)),
                    Expect("QUIT\r\n"), Send("+OK bye\r\n"), WaitForClose()};
    ScriptedServer server(script);
    auto pop = Client(server);
    pop->Connect();

    pop->GetSummary(1);
    int ends = 0;
    pop->OnRetrieveEnd = [&](QObject*) { ++ends; };
    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(2); }), "Exception: -ERR Message 2 expunged.\r\n");
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(pop->LastSummary().Subject, " message 1");  // untouched, as after any refused TOP
    EXPECT_EQ(pop->LastSummary().Bytes, 100);
    EXPECT_FALSE(pop->Busy());
    EXPECT_TRUE(pop->Connected());

    QObject scope;
    std::string sentWhileDraining = "(timer did not run)";
    // Sampled while the delete waits for the replies it reads away (owed for commands the
    // server has), before the server's stall is over; a short settle first, so that a DELE
    // sent too early has had the time to reach the server.
    WhenSeen(&scope, server, kLoginSent + "CAPA\r\n" + batch, [&] {
        QTimer::singleShot(20, &scope, [&] { sentWhileDraining = server.Received(); });
    });
    EXPECT_EQ(ErrorOf([&] { pop->DeleteMailMessage(1); }), "Exception: -ERR Message is locked\r\n");
    EXPECT_EQ(sentWhileDraining, kLoginSent + "CAPA\r\n" + batch);

    pop->GetSummary(3);
    EXPECT_EQ(pop->LastSummary().Subject, " fresh 3");
    EXPECT_EQ(ends, 1);
    pop->Disconnect();  // reads the reply owed for message 4 before QUIT, then QUIT's own
    EXPECT_FALSE(pop->Connected());
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\n" + batch + "DELE 1\r\n" + TopCommand(3) +
                                     ListCommand(3) + TopCommand(4) + ListCommand(4) + "QUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A handler that aborts while replies are owed drops them with the connection; the next
// session starts with none owed and asks CAPA again.
TEST(Pipeline, AbortDropsWhatIsOwedAndTheNextSessionStartsClean)
{
    std::vector<Step> first = LoginDialogue("+OK 2 300\r\n") +
                              std::vector{Expect("CAPA\r\n"),    Send("+OK\r\nPIPELINING\r\n.\r\n"),
                                          Expect(TopCommand(1)), Expect(ListCommand(1)),
                                          Expect(TopCommand(2)), Expect(ListCommand(2))};
    std::vector<Step> second =
        std::vector{Accept()} + LoginDialogue("+OK 2 300\r\n") +
        std::vector{Expect("CAPA\r\n"),    Send("-ERR\r\n"),       Expect(TopCommand(1)),
                    Send(TopReply(1)),     Expect(ListCommand(1)), Send(ListReply(1)),
                    Expect(TopCommand(2)), Send(TopReply(2)),      Expect(ListCommand(2)),
                    Send(ListReply(2)),    Expect("QUIT\r\n"),     Send("+OK\r\n"),
                    WaitForClose()};
    ScriptedServer server(first + std::vector{Send(TopReply(1) + ListReply(1)), Stall(300ms)} +
                          second);
    auto pop = Client(server);
    pop->Connect();
    pop->GetSummary(1);
    QObject scope;
    // Message 2's commands went out with message 1's: its summary waits at once.
    WhenSeen(&scope, server, TopCommand(2) + ListCommand(2), [&] { pop->Abort(); });
    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(2); }), "EAbortError: Socket readln aborted");
    EXPECT_FALSE(pop->Connected());

    pop->Connect();
    EXPECT_EQ(FetchAll(*pop), (std::vector<Row>{{" message 1", " sender1@x", 100},
                                                {" message 2", " sender2@x", 200}}));
    pop->Disconnect();
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// One command at a time: the next message's TOP goes out as soon as a summary's replies
// are in, before the call returns, so that what the caller does with the summary overlaps
// the server's answer. The bytes are those of the plain dialogue.
TEST(OneAhead, NextTopGoesOutBeforeTheSummaryReturns)
{
    ScriptedServer server(LoginDialogue("+OK 2 300\r\n") +
                          std::vector{Expect("CAPA\r\n"), Send("-ERR\r\n"), Expect(TopCommand(1)),
                                      Send(TopReply(1)), Expect(ListCommand(1)), Send(ListReply(1)),
                                      Expect(TopCommand(2)), Send(TopReply(2)),
                                      Expect(ListCommand(2)), Send(ListReply(2)),
                                      Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    pop->GetSummary(1, true);
    EXPECT_EQ(pop->LastSummary().Subject, " message 1");
    EXPECT_FALSE(pop->Busy());
    // Nothing more is asked of the client, yet message 2's reply comes.
    EXPECT_TRUE(ProcessEventsUntil([&] { return pop->DataAvailable(); }));
    EXPECT_EQ(server.Received(),
              kLoginSent + "CAPA\r\n" + TopCommand(1) + ListCommand(1) + TopCommand(2));
    pop->GetSummary(2, false);  // the last: nothing goes out after it
    EXPECT_EQ(pop->LastSummary().Subject, " message 2");
    EXPECT_EQ(pop->LastSummary().Bytes, 200);
    pop->Disconnect();
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\n" + TopCommand(1) + ListCommand(1) +
                                     TopCommand(2) + ListCommand(2) + "QUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A caller that goes elsewhere after announcing the next summary (a delete, the end of the
// session) owes the server one reply: it is read and dropped before that command goes out,
// never taken for its reply, and the next summary is asked for afresh.
TEST(OneAhead, ACallerThatGoesElsewhereFindsTheOwedReplyDrained)
{
    ScriptedServer server(LoginDialogue("+OK 3 600\r\n") +
                          std::vector{Expect("CAPA\r\n"),
                                      Send("-ERR\r\n"),
                                      Expect(TopCommand(1)),
                                      Send(TopReply(1)),
                                      Expect(ListCommand(1)),
                                      Send(ListReply(1)),
                                      Expect(TopCommand(2)),
                                      Stall(100ms),
                                      Send(TopReply(2, "stale")),
                                      Expect("DELE 1\r\n"),
                                      Send("+OK marked\r\n"),
                                      Expect(TopCommand(3)),
                                      Send(TopReply(3)),
                                      Expect(ListCommand(3)),
                                      Send(ListReply(3)),
                                      Expect(TopCommand(2)),
                                      Send("-ERR Message 2 expunged.\r\n"),
                                      Expect("QUIT\r\n"),
                                      Send("+OK bye\r\n"),
                                      WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    pop->GetSummary(1, true);
    EXPECT_EQ(ErrorOf([&] { pop->DeleteMailMessage(1); }), "");
    pop->GetSummary(3, false);
    EXPECT_EQ(pop->LastSummary().Subject, " message 3");
    // Message 2's TOP went out ahead, then was drained: asked now, it goes out again.
    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(2, false); }),
              "Exception: -ERR Message 2 expunged.\r\n");
    EXPECT_EQ(ErrorOf([&] { pop->Disconnect(); }), "");
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kLoginSent + "CAPA\r\n" + TopCommand(1) + ListCommand(1) +
                                     TopCommand(2) + "DELE 1\r\n" + TopCommand(3) + ListCommand(3) +
                                     TopCommand(2) + "QUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A handler ends the session while a summary waits for its TOP reply: QUIT goes out only
// after that reply has been read, and QUIT's reply is its own.
TEST(Pipeline, DisconnectFromAHandlerReadsTheOwedReplyFirst)
{
    ScriptedServer server(LoginDialogue("+OK 1 100\r\n") +
                          std::vector{Expect(TopCommand(1)), Stall(200ms), Send(TopReply(1)),
                                      Expect("QUIT\r\n"), Send("-ERR not now\r\n"),
                                      WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    QObject scope;
    std::string quitError = "(timer did not run)";
    WhenSeen(&scope, server, kLoginSent + TopCommand(1),
             [&] { quitError = ErrorOf([&] { pop->Disconnect(); }); });
    const std::string summaryError = ErrorOf([&] { pop->GetSummary(1); });
    EXPECT_EQ(quitError, "Exception: -ERR not now\r\n");
    EXPECT_FALSE(summaryError.empty());  // its connection went away under it
    EXPECT_FALSE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kLoginSent + TopCommand(1) + "QUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// ---------------------------------------------------------------------------------------
// The real server offers PIPELINING.

void LogIn(TNMPOP3& pop, const std::string& user)
{
    pop.Host = "127.0.0.1";
    pop.Port = DovecotPort();
    pop.UserID = user;
    pop.Password = UserPassword(user);
    pop.TimeOut = 10000;
    pop.Connect();
    ASSERT_TRUE(pop.Connected());
}

struct FullSummary {
    std::string subject;
    std::string from;
    std::string messageId;
    int bytes;
    std::vector<std::string> header;
    bool operator==(const FullSummary&) const = default;
};

std::vector<FullSummary> Summaries(bool noPipelining, TNMPOP3::Pipelining* used)
{
    TNMPOP3 pop;
    pop.NoPipelining = noPipelining;
    LogIn(pop, "testuser");
    std::vector<FullSummary> all;
    for (int n = 1; n <= pop.MessageCount(); ++n) {
        pop.GetSummary(n);
        const TSummary& s = pop.LastSummary();
        all.push_back({s.Subject, s.From, s.MessageId, s.Bytes, s.Header});
    }
    *used = pop.SessionPipelining();
    pop.Disconnect();
    return all;
}

// More messages than one window, so the window is topped up several times.
constexpr int kDovecotCount = 150;

TEST(PipelineDovecot, SameSummariesSentAheadAndOneAtATime)
{
    const std::string manifestPath = GenerateMailbox("testuser", kDovecotCount);
    TNMPOP3::Pipelining ahead = TNMPOP3::Pipelining::Unknown;
    TNMPOP3::Pipelining oneByOne = TNMPOP3::Pipelining::Unknown;
    const std::vector<FullSummary> pipelined = Summaries(false, &ahead);
    const std::vector<FullSummary> sequential = Summaries(true, &oneByOne);
    EXPECT_EQ(ahead, TNMPOP3::Pipelining::On);
    EXPECT_EQ(oneByOne, TNMPOP3::Pipelining::Unknown);
    ASSERT_EQ(pipelined.size(), static_cast<size_t>(kDovecotCount));
    EXPECT_TRUE(pipelined == sequential);

    QFile manifest(QString::fromStdString(manifestPath));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly)) << manifestPath;
    for (int n = 1; n <= kDovecotCount && !manifest.atEnd(); ++n) {
        const QJsonObject e = QJsonDocument::fromJson(manifest.readLine()).object();
        EXPECT_EQ(pipelined[n - 1].messageId, e["message_id"].toString().toStdString())
            << "message " << n;
        EXPECT_EQ(pipelined[n - 1].bytes, e["vsize"].toInt()) << "message " << n;
    }
}

// DELE and QUIT in the middle of a window: each gets its own reply, and the deletion is
// carried out. A mailbox of its own: ctest runs the tests of this file in parallel.
const char* const kDeleteUser = "demo";
TEST(PipelineDovecot, DeleteAndQuitInTheMiddleOfAWindow)
{
    GenerateMailbox(kDeleteUser, kDovecotCount);
    const std::vector<std::string> before =
        MessageIdsOnServer(kDeleteUser, UserPassword(kDeleteUser));
    ASSERT_EQ(before.size(), static_cast<size_t>(kDovecotCount));
    TNMPOP3 pop;
    LogIn(pop, kDeleteUser);
    pop.GetSummary(1);
    pop.GetSummary(2);
    EXPECT_EQ(pop.LastSummary().MessageId, before[1]);
    pop.DeleteMailMessage(40);  // a positive DELE reply; a TOP or LIST reply would not be
    pop.GetSummary(3);
    EXPECT_EQ(pop.LastSummary().MessageId, before[2]);
    EXPECT_EQ(ErrorOf([&] { pop.DeleteMailMessage(40); }),
              "Exception: -ERR Message is deleted.\r\n");
    pop.GetSummary(5);  // out of order: what was sent ahead is read and dropped
    EXPECT_EQ(pop.LastSummary().MessageId, before[4]);
    EXPECT_EQ(ErrorOf([&] { pop.Disconnect(); }), "");
    std::vector<std::string> after = before;
    after.erase(after.begin() + 39);
    EXPECT_EQ(MessageIdsOnServer(kDeleteUser, UserPassword(kDeleteUser)), after);
}

}  // namespace
