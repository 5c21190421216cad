// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript of a session (OVRILO_TRACE=1): every line each way in order, the
// server's control bytes made harmless for a terminal, no password.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TlsTestServer.h"

using namespace ovrilo::test;

namespace {

// std::cerr into `into` for the object's lifetime.
class CaughtStderr {
public:
    explicit CaughtStderr(std::ostream& into) : old_(std::cerr.rdbuf(into.rdbuf())) {}
    ~CaughtStderr() { std::cerr.rdbuf(old_); }
    CaughtStderr(const CaughtStderr&) = delete;
    CaughtStderr& operator=(const CaughtStderr&) = delete;

private:
    std::streambuf* old_;
};

// The transcript without its timestamps ("HH:MM:SS.mmm "), a line each.
std::string WithoutTimes(const std::string& trace)
{
    std::istringstream lines(trace);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_GT(line.size(), 13u) << line;
        EXPECT_EQ(line[2], ':') << line;
        EXPECT_EQ(line[8], '.') << line;
        result += line.substr(13) + "\n";
    }
    return result;
}

TEST(Trace, HoldsEveryCommandAndReplyInOrderAndNoPassword)
{
    ScriptedServer server(
        LoginDialogue("+OK 1 120\r\n", "s3cret!", "+OK ready \x1b]0;owned\x07\r\n") +
        SummaryDialogue(1) + std::vector<Step>{Expect("QUIT\r\n"), Send("+OK bye\r\n")});
    std::stringstream trace;
    {
        // Asked for as a user does; its target, standard error, caught here.
        ScopedEnv on("OVRILO_TRACE", "1");
        CaughtStderr caught(trace);
        auto pop = ScriptedClient(server, "s3cret!");
        EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "");
        EXPECT_EQ(ErrorOf([&] { pop->GetSummary(1); }), "");
        EXPECT_EQ(ErrorOf([&] { pop->Disconnect(); }), "");
    }
    EXPECT_EQ(WithoutTimes(trace.str()),
              "S: +OK ready \\x1b]0;owned\\x07\n"
              "C: USER joe\n"
              "S: +OK\n"
              "C: PASS ***\n"
              "S: +OK\n"
              "C: STAT\n"
              "S: +OK 1 120\n"
              "C: TOP 1 0\n"
              "S: +OK\n"
              "S: Subject: message 1\n"
              "S: From: a@b\n"
              "S: \n"
              "S: .\n"
              "C: LIST 1\n"
              "S: +OK 1 120\n"
              "C: QUIT\n"
              "S: +OK bye\n");
    EXPECT_EQ(trace.str().find("s3cret"), std::string::npos);
}

TEST(Trace, IsOffUnlessAskedFor)
{
    ScriptedServer server(LoginDialogue("+OK 0 0\r\n"));
    std::stringstream written;
    {
        ScopedEnv off("OVRILO_TRACE", "0");
        CaughtStderr caught(written);
        auto pop = ScriptedClient(server);
        EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "");
        pop->Abort();
    }
    EXPECT_EQ(written.str(), "");
}

}  // namespace
