// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 client against broken and hostile servers, played by the scripted server:
// servers that vanish at every step of a session, lines that never end, bytes no POP3
// server should send, absurd counts and sizes. Every case must end with a clear error
// or a sound result, never a crash or a wait that nothing ends, and never with a QUIT
// (which carries out deletions) sent where the session was lost.

#include <gtest/gtest.h>
#include <QPointer>
#include <climits>
#include <memory>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const std::string kPassword = "s3cr3t-Pw";
const std::string kGreeting = "+OK ready\r\n";

// Greeting, USER, PASS and STAT, answered one by one.
std::vector<Step> Login(const std::string& statReply)
{
    return LoginDialogue(statReply, kPassword, kGreeting, "+OK in\r\n");
}
const std::string kLoginBytes = LoginBytes(kPassword);

std::unique_ptr<TNMPOP3> Client(const ScriptedServer& server)
{
    return ScriptedClient(server, kPassword);
}

// ---------------------------------------------------------------------------------------
// Sessions: the server breaks at one step; the test runs the session up to that step.

enum class Act { Connect, Summary, Delete, Quit };

struct SessionCase {
    const char* name;
    std::vector<Step> script;
    Act act;            // the last call the test makes (after Connect)
    std::string error;  // what the first failing call raised, "" for none
    std::string sent;   // every byte the server got before it went away
    int messageCount;   // MessageCount afterwards
    bool connectedAfter;
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kClosed = "ESockError: Connection closed by server";
const std::string kTooLong = "ESockError: Line too long";

const SessionCase kSessionCases[] = {
    // The server goes away at each step of the dialogue.
    {"closes_after_user",
     {Send(kGreeting), Expect("USER joe\r\n"), Close()},
     Act::Connect,
     kClosed,
     "USER joe\r\n",
     0,
     false},
    {"closes_after_pass",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"),
      Expect("PASS " + kPassword + "\r\n"), Close()},
     Act::Connect,
     kClosed,
     "USER joe\r\nPASS " + kPassword + "\r\n",
     0,
     false},
    {"closes_instead_of_the_stat_reply",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"),
      Expect("PASS " + kPassword + "\r\n"), Send("+OK\r\n"), Expect("STAT\r\n"), Close()},
     Act::Connect,
     kClosed,
     kLoginBytes,
     0,
     false},
    {"closes_after_the_stat_reply", Login("+OK 2 200\r\n") + std::vector{Close()}, Act::Summary,
     "Exception: Not Connected", kLoginBytes, 2, false},
    {"closes_in_the_middle_of_the_top_header",
     Login("+OK 2 200\r\n") + kNoCapa +
         std::vector{Expect("TOP 1 0\r\n"), Send("+OK\r\nSubject: hal"), Close()},
     Act::Summary, kClosed, kLoginBytes + "CAPA\r\nTOP 1 0\r\n", 2, false},
    {"closes_before_the_dot_line",
     Login("+OK 2 200\r\n") + kNoCapa +
         std::vector{Expect("TOP 1 0\r\n"), Send("+OK\r\nSubject: whole\r\n\r\n"), Close()},
     Act::Summary, kClosed, kLoginBytes + "CAPA\r\nTOP 1 0\r\n", 2, false},
    {"closes_after_dele", Login("+OK 2 200\r\n") + std::vector{Expect("DELE 1\r\n"), Close()},
     Act::Delete, kClosed, kLoginBytes + "DELE 1\r\n", 2, false},
    {"closes_instead_of_answering_quit",
     Login("+OK 2 200\r\n") + std::vector{Expect("QUIT\r\n"), Close()}, Act::Quit, kClosed,
     kLoginBytes + "QUIT\r\n", 2, false},

    // Lines without end: the line buffer's bound drops the connection, and no QUIT
    // follows into a stream that is no longer in step.
    {"greeting_of_100_kb",
     {Send("+OK " + std::string(100 * 1024, 'g') + "\r\n"), WaitForClose()},
     Act::Connect,
     kTooLong,
     "",
     0,
     false},
    {"stat_reply_of_4_mb_without_lf",
     Login(std::string(4 * 1024 * 1024, 's')) + std::vector{WaitForClose()}, Act::Connect, kTooLong,
     kLoginBytes, 0, false},
    {"carriage_returns_without_lf",
     {Send("+OK" + std::string(70000, '\r')), WaitForClose()},
     Act::Connect,
     kTooLong,
     "",
     0,
     false},
    {"top_header_line_of_4_mb",
     Login("+OK 1 100\r\n") + std::vector{Expect("TOP 1 0\r\n"),
                                          Send("+OK\r\nSubject: " + std::string(4 << 20, 'h')),
                                          WaitForClose()},
     Act::Summary, kTooLong, kLoginBytes + "TOP 1 0\r\n", 1, false},

    // Bytes no server should send are carried, not choked on.
    {"nul_bytes_in_the_replies",
     {Send("+OK\0ready\r\n"s), Expect("USER joe\r\n"), Send("+OK \0\r\n"s),
      Expect("PASS " + kPassword + "\r\n"), Send("+OK\r\n"), Expect("STAT\r\n"),
      Send("+OK 4\0 1\r\n"s), WaitForClose()},
     Act::Connect,
     "",
     kLoginBytes,
     0,
     true},
    {"bytes_80_to_ff_in_every_reply",
     {Send("+OK \x80\x9f\xa4\xa4\xff\r\n"), Expect("USER joe\r\n"), Send("+OK \xfe\xff\r\n"),
      Expect("PASS " + kPassword + "\r\n"), Send("+OK \x81\x40\r\n"), Expect("STAT\r\n"),
      Send("+OK 2 \xff\xfe\r\n"), WaitForClose()},
     Act::Connect,
     "",
     kLoginBytes,
     2,
     true},
    {"negative_greeting_in_bytes_80_to_ff",
     {Send("-ERR \x80\xff\r\n"), Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()},
     Act::Connect,
     "Exception: -ERR \x80\xff\r\n",
     "QUIT\r\n",
     0,
     false},

    // Replies in odd pieces.
    {"every_reply_one_byte_at_a_time",
     {SendBytewise(kGreeting), Expect("USER joe\r\n"), SendBytewise("+OK\r\n"),
      Expect("PASS " + kPassword + "\r\n"), SendBytewise("+OK\r\n"), Expect("STAT\r\n"),
      SendBytewise("+OK 3 300\r\n"), Expect("CAPA\r\n"), SendBytewise("-ERR\r\n"),
      Expect("TOP 1 0\r\n"), SendBytewise("+OK\r\nSubject: slow\r\n\r\n.\r\n"),
      Expect("LIST 1\r\n"), SendBytewise("+OK 1 100\r\n"), WaitForClose()},
     Act::Summary,
     "",
     kLoginBytes + "CAPA\r\nTOP 1 0\r\nLIST 1\r\n",
     3,
     true},
    {"all_login_replies_in_one_packet",
     {Send(kGreeting + "+OK\r\n+OK\r\n+OK 3 300\r\n"), Expect("USER joe\r\n"),
      Expect("PASS " + kPassword + "\r\n"), Expect("STAT\r\n"), WaitForClose()},
     Act::Connect,
     "",
     kLoginBytes,
     3,
     true},
    {"top_and_list_replies_in_one_packet",
     Login("+OK 3 300\r\n") + kNoCapa +
         std::vector{Expect("TOP 1 0\r\n"), Send("+OK\r\nSubject: s\r\n.\r\n+OK 1 100\r\n"),
                     Expect("LIST 1\r\n"), WaitForClose()},
     Act::Summary, "", kLoginBytes + "CAPA\r\nTOP 1 0\r\nLIST 1\r\n", 3, true},

    // Counts a real mailbox never has.
    {"stat_count_int_max", Login("+OK 2147483647 1\r\n") + std::vector{WaitForClose()},
     Act::Connect, "", kLoginBytes, INT_MAX, true},
    {"stat_count_negative", Login("+OK -5 0\r\n") + std::vector{WaitForClose()}, Act::Connect, "",
     kLoginBytes, 0, true},
    {"stat_count_beyond_32_bits", Login("+OK 2147483648 1\r\n") + std::vector{WaitForClose()},
     Act::Connect, "", kLoginBytes, 0, true},
    {"stat_count_of_40_digits",
     Login("+OK " + std::string(40, '9') + " 1\r\n") + std::vector{WaitForClose()}, Act::Connect,
     "", kLoginBytes, 0, true},
};

class HostileSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(HostileSession, EndsClearlyAndNeverQuitsALostSession)
{
    const auto& c = GetParam();
    ScriptedServer server(c.script);
    auto pop = Client(server);
    std::string error = ErrorOf([&] {
        pop->Connect();
        // Idle, as between two commands of the user: a close the server made meanwhile
        // is noticed now. Idle until the server has closed and the client noticed, or
        // until the server waits for the client and will not close.
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return !pop->Connected() || server.WaitingForClient(); }, kWhenBoundMs))
            << "the server neither waits nor closed";
        switch (c.act) {
            case Act::Connect:
                break;
            case Act::Summary:
                pop->GetSummary(1);
                break;
            case Act::Delete:
                pop->DeleteMailMessage(1);
                break;
            case Act::Quit:
                pop->Disconnect();
                break;
        }
    });
    EXPECT_EQ(Printable(error), Printable(c.error));
    EXPECT_EQ(pop->MessageCount(), c.messageCount);
    EXPECT_EQ(pop->Connected(), c.connectedAfter);
    EXPECT_FALSE(pop->Busy());
    pop.reset();
    ASSERT_TRUE(server.WaitDone(10s));
    EXPECT_EQ(Printable(server.Received()), Printable(c.sent));
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileSession, ::testing::ValuesIn(kSessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that closes right after its greeting: the client's USER may meet the closed
// connection (a reset) or the close itself first; either way one clear socket error, no
// QUIT, and the client can connect again.
TEST(HostileSessionRace, ClosesRightAfterTheGreeting)
{
    ScriptedServer server(std::vector<Step>{Send(kGreeting), Close(), Accept()} +
                          Login("+OK 0 0\r\n") +
                          std::vector{Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = Client(server);
    const std::string error = ErrorOf([&] { pop->Connect(); });
    EXPECT_TRUE(error == kClosed || error == "ESockError: 10054:Connection reset by peer" ||
                error.rfind("ESockError: 100", 0) == 0)
        << error;
    EXPECT_FALSE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    pop->Connect();
    pop->Disconnect();
    ASSERT_TRUE(server.WaitDone(10s));
    // The server reads what came before its close: the first USER, when it was quick.
    const std::string second = kLoginBytes + "QUIT\r\n";
    const std::string received = server.Received();
    EXPECT_TRUE(received == second || received == "USER joe\r\n" + second) << Printable(received);
}

// ---------------------------------------------------------------------------------------
// Summaries: hostile header content and LIST replies.

struct SummaryCase {
    const char* name;
    std::string top;   // the whole TOP response
    std::string list;  // the LIST reply
    std::string error;
    std::string subject;
    size_t headerLines;
    bool connectedAfter;
};

void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Repeat(const std::string& line, int times)
{
    std::string s;
    s.reserve(line.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) s += line;
    return s;
}

const SummaryCase kSummaryCases[] = {
    {"nul_byte_inside_a_value", "+OK\r\nSubject: a\0b\r\n.\r\n"s, "+OK 1 10\r\n", "", " a\0b"s, 2,
     true},
    {"bytes_80_to_ff_in_the_header",
     "+OK\r\nSubject: \x80\xa4\xa4\xff\r\nFrom: \xfe\r\n\x81\x82\r\n.\r\n", "+OK 1 10\r\n", "",
     " \x80\xa4\xa4\xff", 4, true},
    {"carriage_returns_inside_lines", "+OK\r\nSubject: a\rb\r\r\n.\r\n", "+OK 1 10\r\n", "",
     " a\rb\r", 2, true},
    {"header_of_100000_lines",
     "+OK\r\n" + Repeat("X-Filler: some header text\r\n", 100000) + "Subject: last\r\n\r\n.\r\n",
     "+OK 1 10\r\n", "", " last", 100003, true},
    {"flood_of_empty_lines_is_bounded", "+OK\r\n" + Repeat("\n", 600000) + ".\r\n", "",
     "ESockError: Header too long", "", 0, false},
    {"header_beyond_16_mb_is_bounded",
     "+OK\r\nSubject: big\r\n" + Repeat("X: " + std::string(60000, 'x') + "\r\n", 300) + ".\r\n",
     "", "ESockError: Header too long", " big", 0, false},
    {"list_size_that_is_not_a_number", "+OK\r\n.\r\n", "+OK 1 abc\r\n",
     "EConvertError: 'abc' is not a valid integer value", "", 1, true},
    {"list_size_beyond_32_bits", "+OK\r\n.\r\n", "+OK 1 99999999999\r\n",
     "EConvertError: '99999999999' is not a valid integer value", "", 1, true},
    {"list_size_in_bytes_80_to_ff", "+OK\r\n.\r\n", "+OK 1 \xff\xfe\r\n",
     "EConvertError: '\xff\xfe' is not a valid integer value", "", 1, true},
    {"list_reply_without_a_size", "+OK\r\n.\r\n", "+OK\r\n",
     "EConvertError: '' is not a valid integer value", "", 1, true},
};

class HostileSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(HostileSummary, EndsClearlyWithBoundedMemory)
{
    const auto& c = GetParam();
    std::vector<Step> script =
        Login("+OK 1 10\r\n") + std::vector{Expect("TOP 1 0\r\n"), Send(c.top)};
    if (!c.list.empty()) script = script + std::vector{Expect("LIST 1\r\n"), Send(c.list)};
    script.push_back(WaitForClose());
    ScriptedServer server(script);
    auto pop = Client(server);
    pop->Connect();
    EXPECT_EQ(Printable(ErrorOf([&] { pop->GetSummary(1); })), Printable(c.error));
    EXPECT_EQ(Printable(pop->LastSummary().Subject), Printable(c.subject));
    if (c.error.empty() || c.connectedAfter) {
        EXPECT_EQ(pop->LastSummary().Header.size(), c.headerLines);
        EXPECT_EQ(pop->LastSummary().Header.back(), ".");
    }
    EXPECT_EQ(pop->Connected(), c.connectedAfter);
    EXPECT_FALSE(pop->Busy());
}

INSTANTIATE_TEST_SUITE_P(Responses, HostileSummary, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Waits that only the user can end: the server says nothing more, with or without half
// a line. A cancel (what the dialog's cancel button and the end-connection command do)
// ends the wait at once, drops the session without QUIT and leaves the client usable.

struct StallCase {
    const char* name;
    std::vector<Step> script;
    Act act;
    std::string sent;
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

const StallCase kStallCases[] = {
    {"silent_after_a_cr_without_lf", {Send("+OK ready\r"), WaitForClose()}, Act::Connect, ""},
    {"silent_in_the_middle_of_the_stat_reply", Login("+OK 5") + std::vector{WaitForClose()},
     Act::Connect, kLoginBytes},
    {"silent_in_the_middle_of_the_message_list",
     Login("+OK 5 500\r\n") + kNoCapa +
         std::vector{Expect("TOP 1 0\r\n"), Send("+OK\r\nSubject: one\r\n"), WaitForClose()},
     Act::Summary, kLoginBytes + "CAPA\r\nTOP 1 0\r\n"},
    {"silent_after_dele",
     Login("+OK 5 500\r\n") + std::vector{Expect("DELE 1\r\n"), WaitForClose()}, Act::Delete,
     kLoginBytes + "DELE 1\r\n"},
};

class StalledServer : public ::testing::TestWithParam<StallCase> {
protected:
    QObject scope;  // the cancel's timer dies with the test
};

TEST_P(StalledServer, CancelEndsTheWaitWithoutQuit)
{
    const auto& c = GetParam();
    ScriptedServer server(c.script);
    auto pop = Client(server);
    pop->TimeOut = 0;  // as the program runs it: only the cancel can end the wait
    TNMPOP3* p = pop.get();
    bool cancelled = false;
    // Every wait of the line connection runs events, so the cancel comes in the middle:
    // once the server has got everything the client sends before the stall, and has sent
    // all it sends before it.
    const auto cancelLater = [&] {
        When(
            &scope, "the server to stall after \"" + Printable(c.sent) + "\"",
            [&] {
                return server.WaitingForClient() && server.Received() == c.sent && p->Connected();
            },
            [p, &cancelled] {
                cancelled = true;
                p->Abort();
            });
    };
    std::string error;
    if (c.act == Act::Connect) {
        cancelLater();
        error = ErrorOf([&] { pop->Connect(); });
    } else {
        pop->Connect();
        cancelLater();
        error = ErrorOf([&] {
            if (c.act == Act::Summary) pop->GetSummary(1);
            if (c.act == Act::Delete) pop->DeleteMailMessage(1);
        });
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(error, "EAbortError: Socket readln aborted");
    EXPECT_FALSE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    pop->Disconnect();  // nothing left to end: no QUIT
    server.Stop();
    ASSERT_TRUE(server.WaitDone(10s));
    EXPECT_EQ(server.Received(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Servers, StalledServer, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The password is never part of a status text or an error message, also when a server
// echoes it back in its replies.

struct SecretCase {
    const char* name;
    std::vector<Step> script;
};

void PrintTo(const SecretCase& c, std::ostream* os)
{
    *os << c.name;
}

const SecretCase kSecretCases[] = {
    {"accepted_with_echo",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK joe\r\n"),
      Expect("PASS " + kPassword + "\r\n"),
      Send("+OK welcome, your password " + kPassword + " is fine\r\n"), Expect("STAT\r\n"),
      Send("+OK 0 0\r\n"), Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()}},
    {"refused_with_echo",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"),
      Expect("PASS " + kPassword + "\r\n"), Send("-ERR password " + kPassword + " is wrong\r\n"),
      Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()}},
    {"refused_plainly",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"),
      Expect("PASS " + kPassword + "\r\n"), Send("-ERR [AUTH] Authentication failed.\r\n"),
      Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()}},
    {"closed_after_pass",
     {Send(kGreeting), Expect("USER joe\r\n"), Send("+OK\r\n"),
      Expect("PASS " + kPassword + "\r\n"), Close()}},
};

class PasswordSecrecy : public ::testing::TestWithParam<SecretCase> {};

TEST_P(PasswordSecrecy, NeverInAStatusTextOrAnError)
{
    ScriptedServer server(GetParam().script);
    auto pop = Client(server);
    pop->ReportLevel = 255;  // everything the component can report
    std::string texts;
    pop->OnStatus = [&](QObject*, const std::string& text) { texts += text + "|"; };
    texts += ErrorOf([&] {
        pop->Connect();
        pop->Disconnect();
    });
    ASSERT_TRUE(server.WaitDone(10s));
    // The server did get it: the test would prove nothing otherwise.
    EXPECT_NE(server.Received().find("PASS " + kPassword + "\r\n"), std::string::npos);
    EXPECT_EQ(texts.find(kPassword), std::string::npos) << Printable(texts);
    EXPECT_NE(texts.find("Transaction"), std::string::npos);  // reporting was on
}

INSTANTIATE_TEST_SUITE_P(Servers, PasswordSecrecy, ::testing::ValuesIn(kSecretCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A user name or password that would turn into more than one command line, or one cut
// short, is refused before any of it is sent; the session then ends as every failed
// login does, with QUIT.

struct CredentialCase {
    const char* name;
    std::string user;
    std::string password;
    std::string saslUser;  // the same in UTF-8 for the SASL mechanisms
    std::string saslPassword;
};

void PrintTo(const CredentialCase& c, std::ostream* os)
{
    *os << c.name;
}

const CredentialCase kCredentialCases[] = {
    {"line_feed_in_the_password", "joe", "pw\nDELE 1", "", ""},
    {"cr_lf_in_the_password", "joe", "pw\r\nDELE 1", "", ""},
    {"carriage_return_in_the_user", "joe\rQUIT", kPassword, "", ""},
    {"nul_in_the_password", "joe", "pw\0more"s, "", ""},
    // The fields the SASL mechanisms take instead, refused as those are, whatever the
    // method.
    {"line_feed_in_the_sasl_password", "joe", kPassword, "", "pw\nDELE 1"},
    {"nul_in_the_sasl_user", "joe", kPassword, "jo\0e"s, ""},
};

class UnsafeCredentials : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(UnsafeCredentials, AreRefusedBeforeAnythingOfThemIsSent)
{
    ScriptedServer server({Send(kGreeting), Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = Client(server);
    pop->UserID = GetParam().user;
    pop->Password = GetParam().password;
    pop->SaslUserID = GetParam().saslUser;
    pop->SaslPassword = GetParam().saslPassword;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }),
              "Exception: User name or password holds a line break or a NUL byte; nothing of it "
              "was sent");
    EXPECT_FALSE(pop->Connected());
    ASSERT_TRUE(server.WaitDone(10s));
    EXPECT_EQ(server.Received(), "QUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

INSTANTIATE_TEST_SUITE_P(Fields, UnsafeCredentials, ::testing::ValuesIn(kCredentialCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
