// SPDX-License-Identifier: GPL-3.0-or-later
// RETR for a copy kept before a deletion, against the scripted server: the message byte
// for byte as the server holds it (dot-stuffing undone, line ends as received), refusals,
// servers that close or do not stop, and a trace that never shows the message.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

const std::string kLoginSent = LoginBytes();
const std::string kClosed = "ESockError: Connection closed by server";

struct FetchCase {
    const char* name;
    std::string reply;  // everything after RETR 1, "." line included
    size_t maxBytes;
    std::string error;    // "" when the fetch succeeds
    std::string message;  // what the client keeps
    bool connectedAfter;
};

void PrintTo(const FetchCase& c, std::ostream* os)
{
    *os << c.name;
}

const FetchCase kFetchCases[] = {
    {"crlf_lines_as_received", "+OK 30 octets\r\nSubject: hi\r\n\r\nbody\r\n.\r\n", 1000, "",
     "Subject: hi\r\n\r\nbody\r\n", true},
    // RFC 1939, 3: a line that begins with "." comes with one more in front.
    {"dot_stuffing_undone", "+OK\r\nSubject: hi\r\n\r\n..\r\n...x\r\n.y\r\n..\r\n.\r\n", 1000, "",
     "Subject: hi\r\n\r\n.\r\n..x\r\ny\r\n.\r\n", true},
    // Line ends are kept as they came: a bare LF stays one, a CR inside a line stays.
    {"line_ends_kept_as_received", "+OK\r\nSubject: hi\n\na\rb\r\nc\n.\r\n", 1000, "",
     "Subject: hi\n\na\rb\r\nc\n", true},
    {"eight_bit_and_nul_bytes_kept",
     std::string("+OK\r\nS: \xe6\x9c\x83\r\n\r\n\0\xff\r\n.\r\n", 22), 1000, "",
     std::string("S: \xe6\x9c\x83\r\n\r\n\0\xff\r\n", 14), true},
    {"empty_message", "+OK\r\n.\r\n", 1000, "", "", true},
    {"exactly_the_limit", "+OK\r\n12345678\r\n.\r\n", 10, "", "12345678\r\n", true},
    {"refused_with_the_servers_line", "-ERR [SYS/TEMP] Message 1 busy.\r\n", 1000,
     "Exception: -ERR [SYS/TEMP] Message 1 busy.\r\n", "", true},
    {"server_closes_mid_message", "+OK\r\nSubject: hi\r\n\r\nbody\r\n", 1000, kClosed, "", false},
    {"one_byte_past_the_limit", "+OK\r\n123456789\r\n.\r\n", 10,
     "ESockError: Message longer than its size allows", "", false},
};

class MessageFetchTest : public ::testing::TestWithParam<FetchCase> {};

TEST_P(MessageFetchTest, SendsOneRetrAndKeepsTheMessageAsHeld)
{
    const FetchCase& c = GetParam();
    ScriptedServer server(
        LoginDialogue("+OK 1 300\r\n") + std::vector{Expect("RETR 1\r\n"), Send(c.reply)} +
        (c.connectedAfter     ? std::vector{Expect("NOOP\r\n"), Send("+OK\r\n"), WaitForClose()}
         : c.error == kClosed ? std::vector{Close()}
                              : std::vector{WaitForClose()}));
    auto pop = ScriptedClient(server);
    pop->Connect();
    std::string message = "left from before";
    bool done = false;
    EXPECT_EQ(ErrorOf([&] { done = pop->GetMessage(1, c.maxBytes, message); }), c.error);
    if (c.error.empty()) {
        EXPECT_TRUE(done);
        EXPECT_EQ(Printable(message), Printable(c.message));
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
              Printable(kLoginSent + "RETR 1\r\n" + (c.connectedAfter ? "NOOP\r\n" : "")));
}

INSTANTIATE_TEST_SUITE_P(Copy, MessageFetchTest, ::testing::ValuesIn(kFetchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that sends a message without end: the fetch stops at its bound, without QUIT,
// and nothing of the flood is kept.
TEST(MessageFetch, AServerThatDoesNotStopEndsTheSessionAtTheBound)
{
    std::string chunk;
    while (chunk.size() < 1024 * 1024) chunk += std::string(1000, 'x') + "\r\n";
    std::vector<Step> flood;
    for (int i = 0; i < 4; ++i) flood.push_back(Send(chunk));
    flood.push_back(WaitForClose());
    ScriptedServer server(LoginDialogue("+OK 1 300\r\n") +
                          std::vector{Expect("RETR 1\r\n"), Send("+OK\r\n")} + flood);
    auto pop = ScriptedClient(server);
    pop->Connect();
    std::string message;
    EXPECT_EQ(ErrorOf([&] { pop->GetMessage(1, 2 * 1024 * 1024, message); }),
              "ESockError: Message longer than its size allows");
    EXPECT_TRUE(message.empty());
    EXPECT_FALSE(pop->Connected());
    pop->Disconnect();  // nothing to end: no QUIT
    EXPECT_TRUE(server.WaitDone(10s));
    EXPECT_EQ(server.Received(), kLoginSent + "RETR 1\r\n");
}

// The transcript a user turns on to show a misbehaving server: the commands and status
// lines as ever, the message itself never.
TEST(MessageFetch, TheTraceNotesTheMessageAndNeverShowsIt)
{
    ScriptedServer server(LoginDialogue("+OK 1 300\r\n") +
                          std::vector{Expect("RETR 1\r\n"),
                                      Send("+OK 40 octets\r\nSubject: private matter\r\n\r\n"
                                           "secret body\r\n.\r\n"),
                                      Expect("QUIT\r\n"), Send("+OK bye\r\n")});
    std::stringstream trace;
    {
        auto pop = ScriptedClient(server);
        pop->TraceTo(&trace);
        pop->Connect();
        std::string message;
        EXPECT_EQ(ErrorOf([&] { pop->GetMessage(1, 1000, message); }), "");
        EXPECT_EQ(ErrorOf([&] { pop->Disconnect(); }), "");
    }
    const std::string text = trace.str();
    EXPECT_NE(text.find("C: RETR 1"), std::string::npos) << text;
    EXPECT_NE(text.find("S: +OK 40 octets"), std::string::npos) << text;
    EXPECT_NE(text.find("the message: 3 lines, 40 bytes, not shown"), std::string::npos) << text;
    EXPECT_NE(text.find("C: QUIT"), std::string::npos) << text;
    EXPECT_EQ(text.find("private"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret body"), std::string::npos) << text;
}

}  // namespace
