// SPDX-License-Identifier: GPL-3.0-or-later
// The ledger of replies owed on its own: each line read goes to the oldest reply owed,
// in the order the commands went; a body is bounded; the summaries sent ahead stay
// within their window; a failed send ahead is raised by its own call only.

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "net/ReplyLedger.h"

using ovrilo::net::ReplyLedger;
using Line = ReplyLedger::Line;

namespace {

struct Owing {
    bool multiLine;
    size_t bodyLimit = ReplyLedger::kDefaultBodyLimit;
};

struct TakeCase {
    const char* name;
    std::vector<Owing> owed;                          // in the order the commands went
    std::vector<std::pair<std::string, Line>> lines;  // each line read and what it is
    size_t owedAfter;
};

void PrintTo(const TakeCase& c, std::ostream* os)
{
    *os << c.name;
}

const TakeCase kTakeCases[] = {
    {"nothing_owed_leaves_the_line_to_the_caller", {}, {{"+OK ready\r\n", Line::Unowed}}, 0},
    {"one_line_reply", {{false}}, {{"+OK 2 320\r\n", Line::Last}}, 0},
    {"one_line_command_reads_no_body_after_a_positive_line",
     {{false}, {false}},
     {{"+OK\r\n", Line::Last}, {".\r\n", Line::Last}},
     0},
    {"multi_line_reply_ends_at_the_dot",
     {{true}},
     {{"+OK\r\n", Line::Part},
      {"Subject: a\r\n", Line::Part},
      {"\r\n", Line::Part},
      {".\r\n", Line::Last}},
     0},
    {"negative_status_is_the_whole_multi_line_reply",
     {{true}, {false}},
     {{"-ERR no such message\r\n", Line::Last}, {"+OK 1 5\r\n", Line::Last}},
     0},
    {"stuffed_dot_line_is_body_not_the_end",
     {{true}},
     {{"+OK\r\n", Line::Part},
      {"..\r\n", Line::Part},
      {".x\r\n", Line::Part},
      {".\r\n", Line::Last}},
     0},
    {"bare_lf_dot_ends_it_too", {{true}}, {{"+OK\n", Line::Part}, {".\n", Line::Last}}, 0},
    {"replies_go_to_their_commands_in_order",
     {{true}, {false}, {true}},
     {{"+OK\r\n", Line::Part},
      {"From: a@b\r\n", Line::Part},
      {".\r\n", Line::Last},
      {"+OK 1 120\r\n", Line::Last},
      {"+OK\r\n", Line::Part}},
     1},
    {"line_after_every_reply_is_owed_to_nobody",
     {{false}},
     {{"+OK\r\n", Line::Last}, {"+OK surprise\r\n", Line::Unowed}},
     0},
    {"body_past_its_limit_stops_the_reading",
     {{true, 10}},
     {{"+OK\r\n", Line::Part}, {"12345678\r\n", Line::Part}, {"x\r\n", Line::TooLong}},
     1},
    {"status_line_does_not_count_to_the_body_limit",
     {{true, 3}},
     {{"+OK a long status line\r\n", Line::Part}, {"a\r\n", Line::Part}, {".\r\n", Line::Last}},
     0},
};

class LedgerTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(LedgerTake, EachLineGoesToTheOldestReplyOwed)
{
    const TakeCase& c = GetParam();
    ReplyLedger ledger(1024);
    for (const Owing& o : c.owed) ledger.Owe(o.multiLine, 0, o.bodyLimit);
    for (const auto& [line, expected] : c.lines)
        EXPECT_EQ(ledger.Take(line), expected) << "line " << line;
    EXPECT_EQ(ledger.Count(), c.owedAfter);
}

INSTANTIATE_TEST_SUITE_P(, LedgerTake, ::testing::ValuesIn(kTakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ledger, PrivateBodyIsMarkedOnlyBetweenItsStatusAndItsEnd)
{
    ReplyLedger ledger(1024);
    ledger.Owe(true, 0, ReplyLedger::kDefaultBodyLimit, true);
    EXPECT_FALSE(ledger.NextIsPrivate());  // the status line is the dialogue's
    ASSERT_EQ(ledger.Take("+OK 12 octets\r\n"), Line::Part);
    EXPECT_TRUE(ledger.NextIsPrivate());
    ASSERT_EQ(ledger.Take("Subject: x\r\n"), Line::Part);
    ASSERT_EQ(ledger.Take("\r\n"), Line::Part);
    EXPECT_TRUE(ledger.NextIsPrivate());  // its "." too
    ASSERT_EQ(ledger.Take(".\r\n"), Line::Last);
    EXPECT_FALSE(ledger.NextIsPrivate());
    EXPECT_EQ(ledger.BodyLines(), 2u);
    EXPECT_EQ(ledger.BodyBytes(), 14u);

    // A refused RETR has no body to hide.
    ledger.Owe(true, 0, ReplyLedger::kDefaultBodyLimit, true);
    ASSERT_EQ(ledger.Take("-ERR no such message\r\n"), Line::Last);
    EXPECT_FALSE(ledger.NextIsPrivate());
}

TEST(Ledger, OwingMoreThanAWindowCanHoldIsRefused)
{
    constexpr size_t kWindow = 64;  // at most 2 * 64 / 8 + 4 = 20 replies
    ReplyLedger ledger(kWindow);
    for (int i = 0; i < 20; ++i) ledger.Owe(false);
    try {
        ledger.Owe(false);
        FAIL() << "a 21st reply was owed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Too many replies owed");
    }
    EXPECT_EQ(ledger.Count(), 20u);
}

// The TOP and LIST lines of messages `from` to `to`.
std::string Commands(int from, int to)
{
    std::string out;
    for (int n = from; n <= to; ++n)
        out += "TOP " + std::to_string(n) + " 0\r\nLIST " + std::to_string(n) + "\r\n";
    return out;
}

// Reads the TOP and LIST replies of one message.
void Answer(ReplyLedger& ledger)
{
    ASSERT_EQ(ledger.Take("+OK\r\n"), Line::Part);
    ASSERT_EQ(ledger.Take(".\r\n"), Line::Last);
    ASSERT_EQ(ledger.Take("+OK 1 100\r\n"), Line::Last);
}

TEST(LedgerWindow, SendsAheadWithinTheWindowAndMoreOnceHalfIsAnswered)
{
    // "TOP n 0\r\nLIST n\r\n" is 17 bytes for n < 10: a window of 60 bytes takes four
    // messages (the fourth begins below the limit), never a fifth.
    ReplyLedger ledger(60);
    EXPECT_EQ(ledger.PlanAhead(1, 9), Commands(1, 4));
    EXPECT_EQ(ledger.Count(), 8u);
    EXPECT_EQ(ledger.AheadBytes(), 68u);
    ledger.Sent();
    EXPECT_EQ(ledger.LastAhead(), 4);

    // Message 2's commands are out and over half the window is owed: nothing to send.
    Answer(ledger);
    EXPECT_EQ(ledger.PlanAhead(2, 9), "");
    EXPECT_EQ(ledger.Count(), 6u);

    // Below half: the window is filled again from message 5 on.
    Answer(ledger);
    Answer(ledger);
    EXPECT_EQ(ledger.AheadBytes(), 17u);
    EXPECT_EQ(ledger.PlanAhead(4, 9), Commands(5, 7));
    ledger.Sent();
    EXPECT_EQ(ledger.LastAhead(), 7);
}

TEST(LedgerWindow, NeverPastTheLastMessageAndAlwaysTheAskedOne)
{
    ReplyLedger ledger(16 * 1024);
    EXPECT_EQ(ledger.PlanAhead(1, 3), Commands(1, 3));
    ledger.Sent();
    EXPECT_EQ(ledger.PlanAhead(2, 3), "");

    // A window smaller than one message's commands still carries the one asked for.
    ReplyLedger narrow(4);
    EXPECT_EQ(narrow.PlanAhead(1, 5), Commands(1, 1));
    narrow.Sent();
    // Out of order: the window restarts before the message asked for.
    narrow.Forget();
    narrow.Restart(3);
    EXPECT_EQ(narrow.PlanAhead(4, 5), Commands(4, 4));
}

TEST(LedgerWindow, UnsentPlanLeavesTheLastSentAsItWas)
{
    ReplyLedger ledger(16 * 1024);
    ledger.PlanAhead(1, 3);
    // The send failed: the caller forgets what is owed, and nothing counts as sent.
    ledger.Forget();
    EXPECT_TRUE(ledger.Empty());
    EXPECT_EQ(ledger.AheadBytes(), 0u);
    EXPECT_EQ(ledger.LastAhead(), 0);
    EXPECT_EQ(ledger.PlanAhead(1, 3), Commands(1, 3));
}

struct SendFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(LedgerOneAhead, FailedSendIsRaisedByItsOwnCallOnly)
{
    ReplyLedger ledger(1024);
    ledger.NextTopFailed(3, std::make_exception_ptr(SendFailed("link down")));
    EXPECT_THROW(ledger.RaiseFailedSend(3), SendFailed);
    EXPECT_NO_THROW(ledger.RaiseFailedSend(3));  // raised once

    // A call for another message forgets it.
    ledger.NextTopFailed(3, std::make_exception_ptr(SendFailed("link down")));
    EXPECT_NO_THROW(ledger.RaiseFailedSend(2));
    EXPECT_NO_THROW(ledger.RaiseFailedSend(3));

    // So does any other command, and a lost connection.
    ledger.NextTopFailed(3, std::make_exception_ptr(SendFailed("link down")));
    ledger.ForgetFailedSend();
    EXPECT_NO_THROW(ledger.RaiseFailedSend(3));
    ledger.NextTopFailed(3, std::make_exception_ptr(SendFailed("link down")));
    ledger.Forget();
    EXPECT_NO_THROW(ledger.RaiseFailedSend(3));
}

TEST(LedgerOneAhead, SentTopIsOwedAsTheNextCallsReply)
{
    ReplyLedger ledger(1024);
    ledger.SentNextTop(2);
    EXPECT_EQ(ledger.NextInOrder(), 2);
    EXPECT_EQ(ledger.Count(), 1u);
    EXPECT_EQ(ledger.AheadBytes(), 0u);  // not part of a pipelined window
    EXPECT_EQ(ledger.Take("+OK\r\n"), Line::Part);
    EXPECT_EQ(ledger.Take(".\r\n"), Line::Last);
    EXPECT_TRUE(ledger.Empty());
}

}  // namespace
