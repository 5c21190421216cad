// SPDX-License-Identifier: GPL-3.0-or-later
// The commands a review adds to a session (TOP n L for a preview, RSET, NOOP) against the
// scripted server: the bytes sent, what comes back, and servers that do not stop. None of
// them may go out while another command waits for its reply, and replies owed for
// commands sent ahead are read before they do.

#include <gtest/gtest.h>
#include <memory>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

const std::string kLoginSent = LoginBytes();

std::unique_ptr<TNMPOP3> Client(const ScriptedServer& server)
{
    return ScriptedClient(server);
}

const std::string kHeader = "Subject: hi\r\nFrom: a@b\r\n\r\n";

// ---------------------------------------------------------------------------------------
// One preview: the reply as the server sends it, and what the client keeps of it.

struct PreviewCase {
    const char* name;
    int lines;
    std::string reply;  // everything after the command, "." line included
    std::string error;  // "" when the preview succeeds
    std::string message;
    bool cutByLineLimit;
    bool connectedAfter;
};

void PrintTo(const PreviewCase& c, std::ostream* os)
{
    *os << c.name;
}

const PreviewCase kPreviewCases[] = {
    {"whole_message_below_the_limit", 200, "+OK\r\n" + kHeader + "one\r\ntwo\r\n.\r\n", "",
     kHeader + "one\r\ntwo\r\n", false, true},
    // RFC 1939, 3: a body line that begins with "." comes with one more in front.
    {"dot_stuffed_lines_unstuffed", 200, "+OK\r\n" + kHeader + "..\r\n...x\r\n.y\r\n.\r\n", "",
     kHeader + ".\r\n..x\r\ny\r\n", false, true},
    {"bare_lf_line_ends_become_crlf", 200, "+OK\nSubject: hi\n\nbody\n.\n", "",
     "Subject: hi\r\n\r\nbody\r\n", false, true},
    {"body_as_long_as_the_limit_may_be_cut", 2, "+OK\r\n" + kHeader + "one\r\ntwo\r\n.\r\n", "",
     kHeader + "one\r\ntwo\r\n", true, true},
    {"header_only_message_is_not_cut", 200, "+OK\r\nSubject: hi\r\n.\r\n", "", "Subject: hi\r\n",
     false, true},
    {"refused_with_the_servers_line", 200, "-ERR Message 1 expunged.\r\n",
     "Exception: -ERR Message 1 expunged.\r\n", "", false, true},
    {"server_closes_mid_reply", 200, "+OK\r\n" + kHeader + "one\r\n",
     "ESockError: Connection closed by server", "", false, false},
};

class PreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTest, SendsOneTopAndKeepsTheMessage)
{
    const PreviewCase& c = GetParam();
    const std::string command = "TOP 1 " + std::to_string(c.lines) + "\r\n";
    ScriptedServer server(
        LoginDialogue("+OK 1 300\r\n") + std::vector{Expect(command), Send(c.reply)} +
        (c.connectedAfter ? std::vector{Expect("NOOP\r\n"), Send("+OK\r\n"), WaitForClose()}
                          : std::vector{Close()}));
    auto pop = Client(server);
    pop->Connect();
    TNMPOP3::TPreviewText preview;
    bool done = false;
    EXPECT_EQ(ErrorOf([&] { done = pop->GetPreview(1, c.lines, preview); }), c.error);
    if (c.error.empty()) {
        EXPECT_TRUE(done);
        EXPECT_EQ(Printable(preview.Message), Printable(c.message));
        EXPECT_EQ(preview.CutByLineLimit, c.cutByLineLimit);
        EXPECT_FALSE(preview.CutBySize);
    }
    EXPECT_FALSE(pop->Busy());
    ASSERT_EQ(pop->Connected(), c.connectedAfter);
    // The reply was read to its end: the next command gets its own reply.
    if (c.connectedAfter) {
        EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(pop->Noop()); }), "");
    }
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
    EXPECT_EQ(Printable(server.Received()),
              Printable(kLoginSent + command + (c.connectedAfter ? "NOOP\r\n" : "")));
}

INSTANTIATE_TEST_SUITE_P(Review, PreviewTest, ::testing::ValuesIn(kPreviewCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Servers that do not stop where TOP told them to: the wait ends, bounded, with a clear
// error; the session is dropped without QUIT, so nothing marked is carried out.

struct EndlessCase {
    const char* name;
    std::string line;  // repeated without end (until the client goes)
};

void PrintTo(const EndlessCase& c, std::ostream* os)
{
    *os << c.name;
}

const EndlessCase kEndlessCases[] = {
    {"short_lines", "x\r\n"},
    {"long_lines", std::string(60000, 'y') + "\r\n"},
};

class EndlessPreviewTest : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessPreviewTest, EndsWithAClearErrorAndNoQuit)
{
    const EndlessCase& c = GetParam();
    // More than either bound allows, sent in large pieces; the client leaves before the
    // end, and the server's sends then fail, which ends its script.
    std::string chunk;
    while (chunk.size() < 1024 * 1024) chunk += c.line;
    std::vector<Step> flood;
    for (size_t sent = 0; sent <= TNMPOP3::kMaxPreviewReplyBytes + chunk.size() &&
                          sent / c.line.size() <= TNMPOP3::kMaxPreviewHeaderLines + 300;
         sent += chunk.size())
        flood.push_back(Send(chunk));
    flood.push_back(WaitForClose());
    ScriptedServer server(LoginDialogue("+OK 1 300\r\n") +
                          std::vector{Expect("TOP 1 200\r\n"), Send("+OK\r\n" + kHeader)} + flood);
    auto pop = Client(server);
    pop->Connect();
    TNMPOP3::TPreviewText preview;
    EXPECT_EQ(ErrorOf([&] { pop->GetPreview(1, 200, preview); }),
              "ESockError: Preview reply longer than asked for");
    EXPECT_FALSE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    EXPECT_LE(preview.Message.size(), TNMPOP3::kMaxPreviewBytes);
    pop->Disconnect();  // nothing to end: no QUIT
    EXPECT_TRUE(server.WaitDone(10s));
    EXPECT_EQ(server.Received(), kLoginSent + "TOP 1 200\r\n");
}

INSTANTIATE_TEST_SUITE_P(Review, EndlessPreviewTest, ::testing::ValuesIn(kEndlessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A message larger than a preview keeps: the first part is kept, the rest is read and
// dropped, and the session goes on.
TEST(ReviewCommands, PreviewOfAHugeMessageKeepsItsStartAndTheSession)
{
    const std::string line = std::string(50000, 'z') + "\r\n";
    std::string body;
    for (int i = 0; i < 120; ++i) body += line;  // 6 MB
    ScriptedServer server(LoginDialogue("+OK 1 6000000\r\n") +
                          std::vector{Expect("TOP 1 5000\r\n"),
                                      Send("+OK\r\n" + kHeader + body + ".\r\n"),
                                      Expect("NOOP\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    TNMPOP3::TPreviewText preview;
    ASSERT_TRUE(pop->GetPreview(1, 5000, preview));
    EXPECT_TRUE(preview.CutBySize);
    EXPECT_FALSE(preview.CutByLineLimit);
    EXPECT_LE(preview.Message.size(), TNMPOP3::kMaxPreviewBytes);
    EXPECT_GT(preview.Message.size(), TNMPOP3::kMaxPreviewBytes - line.size() - 2);
    EXPECT_EQ(preview.Message.substr(0, kHeader.size()), kHeader);
    EXPECT_TRUE(pop->Noop());
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
}

// ---------------------------------------------------------------------------------------
// RSET and NOOP: one line each, the reply checked.

struct SimpleCase {
    const char* name;
    bool reset;  // RSET, else NOOP
    std::string reply;
    std::string error;
};

void PrintTo(const SimpleCase& c, std::ostream* os)
{
    *os << c.name;
}

const SimpleCase kSimpleCases[] = {
    {"rset_accepted", true, "+OK maildrop has 2 messages\r\n", ""},
    {"rset_refused", true, "-ERR not now\r\n", "Exception: -ERR not now\r\n"},
    {"noop_accepted", false, "+OK\r\n", ""},
    {"noop_refused", false, "-ERR [SYS/TEMP] Server shutting down.\r\n",
     "Exception: -ERR [SYS/TEMP] Server shutting down.\r\n"},
};

class SimpleCommandTest : public ::testing::TestWithParam<SimpleCase> {};

TEST_P(SimpleCommandTest, OneLineAndTheReplyChecked)
{
    const SimpleCase& c = GetParam();
    const std::string command = c.reset ? "RSET\r\n" : "NOOP\r\n";
    ScriptedServer server(LoginDialogue("+OK 2 300\r\n") +
                          std::vector{Expect(command), Send(c.reply), WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    EXPECT_EQ(ErrorOf([&] { c.reset ? pop->Reset() : pop->Noop(); }), c.error);
    EXPECT_TRUE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kLoginSent + command);
}

INSTANTIATE_TEST_SUITE_P(Review, SimpleCommandTest, ::testing::ValuesIn(kSimpleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewCommands, NotConnectedSendsNothing)
{
    TNMPOP3 pop;
    TNMPOP3::TPreviewText preview;
    EXPECT_EQ(ErrorOf([&] { pop.GetPreview(1, 200, preview); }), "Exception: Not Connected");
    EXPECT_EQ(ErrorOf([&] { pop.Reset(); }), "Exception: Not Connected");
    EXPECT_EQ(ErrorOf([&] { pop.Noop(); }), "Exception: Not Connected");
    EXPECT_FALSE(pop.Busy());
}

// Asked while another command waits for its reply (as a click or a timer during that
// wait would ask): refused at once, nothing sent into the running exchange.
TEST(ReviewCommands, RefusedWhileAnotherCommandWaits)
{
    ScriptedServer server(LoginDialogue("+OK 1 300\r\n") +
                          std::vector{Expect("DELE 1\r\n"), Stall(300ms), Send("+OK\r\n"),
                                      Expect("NOOP\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    std::vector<std::string> during;
    QObject scope;
    WhenSeen(&scope, server, kLoginSent + "DELE 1\r\n", [&] {
        TNMPOP3::TPreviewText preview;
        during.push_back(pop->GetPreview(1, 200, preview) ? "preview sent" : "preview refused");
        during.push_back(pop->Reset() ? "rset sent" : "rset refused");
        during.push_back(pop->Noop() ? "noop sent" : "noop refused");
    });
    pop->DeleteMailMessage(1);
    EXPECT_EQ(during,
              (std::vector<std::string>{"preview refused", "rset refused", "noop refused"}));
    EXPECT_TRUE(pop->Noop());
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kLoginSent + "DELE 1\r\nNOOP\r\n");
}

// Summaries sent ahead and not all read (the caller stopped early): their replies are
// read and dropped before the preview goes out, so the preview never gets a summary's.
TEST(ReviewCommands, OwedRepliesAreReadBeforeThePreview)
{
    std::vector<Step> script = LoginDialogue("+OK 3 300\r\n") +
                               std::vector{Expect("CAPA\r\n"), Send("+OK\r\nPIPELINING\r\n.\r\n")};
    std::string replies;
    for (int n = 1; n <= 3; ++n) {
        const std::string k = std::to_string(n);
        script = script + std::vector{Expect("TOP " + k + " 0\r\n"), Expect("LIST " + k + "\r\n")};
        replies += "+OK\r\nSubject: s" + k + "\r\n\r\n.\r\n+OK " + k + " 100\r\n";
    }
    script =
        script + std::vector{Send(replies), Expect("TOP 3 200\r\n"),
                             Send("+OK\r\nSubject: s3\r\n\r\nthird body\r\n.\r\n"), WaitForClose()};
    ScriptedServer server(script);
    auto pop = Client(server);
    pop->Connect();
    pop->GetSummary(1);
    TNMPOP3::TPreviewText preview;
    ASSERT_TRUE(pop->GetPreview(3, 200, preview));
    EXPECT_EQ(Printable(preview.Message), Printable("Subject: s3\r\n\r\nthird body\r\n"));
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}

// The idle clock that keep-alive reads: it starts again with every command.
TEST(ReviewCommands, SilenceCountsFromTheLastCommand)
{
    ScriptedServer server(LoginDialogue("+OK 1 300\r\n") +
                          std::vector{Expect("NOOP\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = Client(server);
    pop->Connect();
    ProcessEventsUntil([] { return false; }, 150);
    EXPECT_GE(pop->SilentMs(), 140);
    pop->Noop();
    EXPECT_LT(pop->SilentMs(), 100);
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
}

}  // namespace
