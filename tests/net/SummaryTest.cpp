// SPDX-License-Identifier: GPL-3.0-or-later
// GetSummary against the scripted server: the commands it sends and how it folds the
// lines of a TOP response into the summary record.

#include <gtest/gtest.h>
#include <memory>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

// The first summary of a session with more than one message asks CAPA; this server has
// none, so what follows is the one-command-one-reply dialogue.
const std::vector<Step> kLogin = {
    Send("+OK ready\r\n"),  Expect("USER joe\r\n"), Send("+OK\r\n"),
    Expect("PASS pw\r\n"),  Send("+OK\r\n"),        Expect("STAT\r\n"),
    Send("+OK 9 9000\r\n"), Expect("CAPA\r\n"),     Send("-ERR\r\n")};

// One scripted exchange for message 7 and the state it must leave. The top and list texts are raw
// bytes sent by the server, line ends included. The fields from subject down are compared with
// LastSummary() after the call, even when the call fails.
struct SummaryCase {
    const char* name;
    std::string top;   // the TOP reply: status line, header lines, "."
    std::string list;  // the LIST reply ("" when the call must end before LIST)
    // The text ErrorOf gives for the call, exception type first. Empty means the call must
    // succeed, and it also decides whether the end event is expected.
    std::string error;
    std::string subject;
    std::string from;
    std::string messageId;
    // Normally the expected size. -1 stands for "no new size was stored", and the test then
    // expects 99, the size left by the summary of message 1.
    int bytes;
    // Lines as the record stores them: without the status line and without line ends, but with the
    // blank separator line and the closing "." when the reply has them.
    std::vector<std::string> header;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.name;
}

// Expected values follow from how the replies are cut up. LIST is split at every single blank, so
// "+OK  7 1200" gives "+OK", "", "7", "1200" and the third field is 7, while "-ERR no" has no
// third field and '' fails to convert. The long Message-ID has 302 bytes with its brackets; 256
// are kept, which is "<" and 255 letters. When LIST fails, the TOP part of the record is already
// replaced; when TOP itself is refused, the whole earlier record stays.
const SummaryCase kSummaryCases[] = {
    {"plain_values_keep_the_blank_after_the_colon",
     "+OK\r\nFrom: Ann <ann@x>\r\nSubject: Hello\r\nMessage-ID: <1@x>\r\n\r\n.\r\n",
     "+OK 7 1200\r\n",
     "",
     " Hello",
     " Ann <ann@x>",
     "<1@x>",
     1200,
     {"From: Ann <ann@x>", "Subject: Hello", "Message-ID: <1@x>", "", "."}},
    {"value_without_blank",
     "+OK\r\nSubject:Hello\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     "Hello",
     "",
     "",
     10,
     {"Subject:Hello", "", "."}},
    {"folded_subject_is_unfolded",
     "+OK\r\nSubject: =?utf-8?B?6ZW3?=\r\n =?utf-8?B?5Lu2?=\r\nTo: b@x\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     " =?utf-8?B?6ZW3?= =?utf-8?B?5Lu2?=",
     "",
     "",
     10,
     {"Subject: =?utf-8?B?6ZW3?=", " =?utf-8?B?5Lu2?=", "To: b@x", "", "."}},
    {"tab_folded_from_over_three_lines",
     "+OK\r\nFrom: Dave\r\n\tExample\r\n <dave@x>\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     "",
     " Dave\tExample <dave@x>",
     "",
     10,
     {"From: Dave", "\tExample", " <dave@x>", "", "."}},
    {"continuation_of_another_field_stays_out",
     "+OK\r\nSubject: s\r\nReceived: from a\r\n\tby b\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     " s",
     "",
     "",
     10,
     {"Subject: s", "Received: from a", "\tby b", "", "."}},
    {"bare_lf_lines_keep_their_last_byte",
     "+OK\r\nSubject: Hi\nFrom: me\nMessage-ID: <2@x>\n\n.\n",
     "+OK 7 10\r\n",
     "",
     " Hi",
     " me",
     "<2@x>",
     10,
     {"Subject: Hi", "From: me", "Message-ID: <2@x>", "", "."}},
    {"names_match_in_any_letter_case",
     "+OK\r\nsubject: low\r\nFROM: up\r\nMessage-Id: <3@x>\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     " low",
     " up",
     "<3@x>",
     10,
     {"subject: low", "FROM: up", "Message-Id: <3@x>", "", "."}},
    {"tag_must_start_the_line",
     "+OK\r\nX-Subject: no\r\nResent-From: no\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     "",
     "",
     "",
     10,
     {"X-Subject: no", "Resent-From: no", "", "."}},
    {"last_field_wins",
     "+OK\r\nSubject: one\r\nSubject: two\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     " two",
     "",
     "",
     10,
     {"Subject: one", "Subject: two", "", "."}},
    {"folded_message_id",
     "+OK\r\nMessage-ID:\r\n <4@x>\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     "",
     "",
     "<4@x>",
     10,
     {"Message-ID:", " <4@x>", "", "."}},
    {"message_id_keeps_at_most_256_bytes",
     "+OK\r\nMessage-ID: <" + std::string(300, 'm') + ">\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     "",
     "",
     "<" + std::string(255, 'm'),
     10,
     {"Message-ID: <" + std::string(300, 'm') + ">", "", "."}},
    {"dot_stuffed_line_is_stored_as_sent",
     "+OK\r\nX-Odd: a\r\n..x\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     "",
     "",
     "",
     10,
     {"X-Odd: a", "..x", "", "."}},
    {"empty_subject",
     "+OK\r\nSubject:\r\n\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     "",
     "",
     "",
     10,
     {"Subject:", "", "."}},
    {"status_with_ok_inside_the_first_field_passes",
     "x+OKx\r\nSubject: s\r\n.\r\n",
     "+OK 7 10\r\n",
     "",
     " s",
     "",
     "",
     10,
     {"Subject: s", "."}},
    {"two_blanks_in_list_take_the_count_field",
     "+OK\r\n.\r\n",
     "+OK  7 1200\r\n",
     "",
     "",
     "",
     "",
     7,
     {"."}},
    {"negative_list_is_a_conversion_error",
     "+OK\r\nSubject: s\r\n.\r\n",
     "-ERR no\r\n",
     "EConvertError: '' is not a valid integer value",
     " s",
     "",
     "",
     -1,
     {"Subject: s", "."}},
    {"unknown_message_raises_the_reply_and_keeps_the_record",
     "-ERR There's no message 7.\r\n",
     "",
     "Exception: -ERR There's no message 7.\r\n",
     " previous",
     " prev@x",
     "<prev@x>",
     99,
     {"Subject: previous", "From: prev@x", "Message-ID: <prev@x>", "", "."}},
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, HeaderScan)
{
    const auto& c = GetParam();
    // A copy, since steps are appended for each case. Its CAPA step is answered during the first
    // GetSummary, not during Connect, and the second summary must not ask again.
    std::vector<Step> script = kLogin;
    // A first summary fills the record, so what a failing call leaves is visible.
    script.insert(
        script.end(),
        {Expect("TOP 1 0\r\n"),
         Send("+OK\r\nSubject: previous\r\nFrom: prev@x\r\nMessage-ID: <prev@x>\r\n\r\n.\r\n"),
         Expect("LIST 1\r\n"), Send("+OK 1 99\r\n"), Expect("TOP 7 0\r\n"), Send(c.top)});
    // The full client side of the dialogue, compared byte for byte at the end. It has no QUIT,
    // because the client is destroyed without a call to Disconnect.
    std::string sent = "USER joe\r\nPASS pw\r\nSTAT\r\nCAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 7 0\r\n";
    // With no LIST reply in the case, the script goes straight to waiting for the close, and a
    // LIST sent anyway would show up as extra bytes in Received().
    if (!c.list.empty()) {
        script.insert(script.end(), {Expect("LIST 7\r\n"), Send(c.list)});
        sent += "LIST 7\r\n";
    }
    script.push_back(WaitForClose());
    ScriptedServer server(script);
    // Held by pointer so that the test can destroy the client, and with it the connection, while
    // the server is still there to be checked.
    auto pop = std::make_unique<TNMPOP3>();
    pop->Host = "127.0.0.1";
    pop->Port = server.Port();
    pop->UserID = "joe";
    pop->Password = "pw";
    pop->TimeOut = 5000;
    std::string events;
    pop->OnRetrieveStart = [&](QObject*) { events += "start;"; };
    pop->OnRetrieveEnd = [&](QObject*) { events += "end;"; };
    pop->Connect();
    pop->GetSummary(1);
    // Drops the "start;end;" of message 1, so that only the events of the call under test are
    // compared.
    events.clear();

    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(7); }), c.error);
    const TSummary& s = pop->LastSummary();
    EXPECT_EQ(s.Subject, c.subject);
    EXPECT_EQ(s.From, c.from);
    EXPECT_EQ(s.MessageId, c.messageId);
    // Example: the negative LIST case has bytes -1, so 99 from "+OK 1 99" must still be there
    // although Subject is already the new one.
    EXPECT_EQ(s.Bytes, c.bytes == -1 ? 99 : c.bytes);
    EXPECT_EQ(s.Header, c.header);
    // The start event comes even when the server refuses TOP; the end event comes only after a
    // summary that succeeded.
    EXPECT_EQ(events, c.error.empty() ? "start;end;" : "start;");
    EXPECT_FALSE(pop->Busy());
    // Must come before WaitDone: the last script step waits for the client to close, and with the
    // client alive the wait would run out after 5 s.
    pop.reset();
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), sent);
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// The case name becomes part of the test name, so names in the table must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Responses, SummaryTest, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The server goes away in the middle of a response: the call ends with a clear error,
// never reads before a line or waits for a "." that cannot come.
struct CutCase {
    const char* name;
    // Steps played after "TOP 3 0" has arrived. They may hold further Expect steps, as in the case
    // that gets as far as LIST.
    std::vector<Step> reply;
    std::string error;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

// In all but the last case the server closes. In the last it sends 70000 letters without a line
// end and keeps the connection open, so the client has to give up and close by itself; otherwise
// WaitForClose would not finish.
const CutCase kCutCases[] = {
    {"close_in_the_middle_of_the_header",
     {Send("+OK\r\nSubject: cut\r\nFrom: a"), Close()},
     "ESockError: Connection closed by server"},
    {"close_in_the_middle_of_a_line",
     {Send("+OK\r\nSubj"), Close()},
     "ESockError: Connection closed by server"},
    {"close_instead_of_the_status_line", {Close()}, "ESockError: Connection closed by server"},
    {"close_before_the_list_reply",
     {Send("+OK\r\n.\r\n"), Expect("LIST 3\r\n"), Close()},
     "ESockError: Connection closed by server"},
    {"header_line_beyond_the_line_buffer",
     {Send("+OK\r\nX: " + std::string(70000, 'h')), WaitForClose()},
     "ESockError: Line too long"},
};

class CutResponseTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutResponseTest, EndsWithAClearError)
{
    const auto& c = GetParam();
    // Message 3 is the first summary of this session, so the CAPA exchange at the end of kLogin
    // runs inside the GetSummary call, ahead of TOP.
    std::vector<Step> script = kLogin;
    script.push_back(Expect("TOP 3 0\r\n"));
    script.insert(script.end(), c.reply.begin(), c.reply.end());
    ScriptedServer server(script);
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    pop.UserID = "joe";
    pop.Password = "pw";
    pop.TimeOut = 5000;
    pop.Connect();
    EXPECT_EQ(ErrorOf([&] { pop.GetSummary(3); }), c.error);
    // Checked before Disconnect is called: the failed read alone must have dropped the connection
    // and cleared the busy state.
    EXPECT_FALSE(pop.Connected());
    EXPECT_FALSE(pop.Busy());
    // Nothing is left to QUIT: the server is gone.
    pop.Disconnect();
    ASSERT_TRUE(server.WaitDone(5s));
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutResponseTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No server is needed, as the call must fail on the missing connection alone. A start count of
// zero shows that this check comes before OnRetrieveStart, unlike a refused TOP, where the start
// event has already fired.
TEST(Summary, NotConnectedRaisesBeforeAnythingIsSent)
{
    TNMPOP3 pop;
    int starts = 0;
    pop.OnRetrieveStart = [&](QObject*) { ++starts; };
    EXPECT_EQ(ErrorOf([&] { pop.GetSummary(1); }), "Exception: Not Connected");
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(pop.Busy());
}

}  // namespace
