// SPDX-License-Identifier: GPL-3.0-or-later
// Refusals as scripted servers word them: every response code a user can act on (RFC
// 2449, 8; RFC 3206), with the connection left open, closed or reset right after the
// refusal; a login method the server's CAPA does not offer; and capability lists far
// longer than any server sends.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Pop3Reply.h"
#include "core/Pop3Text.h"
#include "core/SaslText.h"
#include "core/SignInOptions.h"
#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;
using ovrilo::AuthMethod;
using ovrilo::ResponseCode;

namespace {

// ---------------------------------------------------------------------------------------
// Refusals: the error raised keeps the server's response code, and stays the error when
// the server closes (or resets) the connection before the QUIT that follows.

enum class After { Open, Close, Reset };
enum class Where { Pass, Auth, Stat, Greeting };

struct RefusalCase {
    std::string name;
    Where where;
    std::string refusal;  // the server's line
    After after;
    ResponseCode code;
    std::string reason;  // EPop3Refusal::Reason()
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kPlainResponse = ovrilo::EncodeBase64(ovrilo::PlainMessage("joe", "pw"));

// The dialogue up to the refusal, and what the client sent by then.
std::vector<Step> UpToRefusal(Where where, std::string& sent)
{
    switch (where) {
        case Where::Greeting:
            sent = "";
            return {};
        case Where::Pass:
            sent = "USER joe\r\nPASS pw\r\n";
            return {Send("+OK ready\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"),
                    Expect("PASS pw\r\n")};
        case Where::Auth:
            sent = "CAPA\r\nAUTH PLAIN\r\n" + kPlainResponse + "\r\n";
            return std::vector<Step>{Send("+OK ready\r\n")} + CapaOffering("PLAIN") +
                   std::vector<Step>{Expect("AUTH PLAIN\r\n"), Send("+ \r\n"),
                                     Expect(kPlainResponse + "\r\n")};
        case Where::Stat:
            sent = LoginBytes();
            return {Send("+OK ready\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"),
                    Expect("PASS pw\r\n"), Send("+OK\r\n"),        Expect("STAT\r\n")};
    }
    return {};
}

std::vector<RefusalCase> RefusalCases()
{
    struct Code {
        const char* name;
        const char* line;
        ResponseCode code;
    };
    const Code codes[] = {
        {"login_delay", "-ERR [LOGIN-DELAY] Too soon since the last login\r\n",
         ResponseCode::LoginDelay},
        {"in_use", "-ERR [IN-USE] Mailbox is locked by another POP3 session\r\n",
         ResponseCode::InUse},
        {"sys_temp", "-ERR [SYS/TEMP] Temporary failure, try again\r\n", ResponseCode::SysTemp},
        {"sys_perm", "-ERR [SYS/PERM] Account disabled\r\n", ResponseCode::SysPerm},
        {"auth", "-ERR [AUTH] Authentication failed.\r\n", ResponseCode::Auth},
        // As a server without response codes says it, and closes at once.
        {"no_code", "-ERR Authentication failed (bad password?)\r\n", ResponseCode::None},
    };
    std::vector<RefusalCase> cases;
    for (const Code& c : codes) {
        // A refused PASS is said in the client's words: the server's may echo the password.
        for (const auto& [after, suffix] :
             {std::pair{After::Open, "_then_open"}, std::pair{After::Close, "_then_close"}})
            cases.push_back({std::string("pass_") + c.name + suffix, Where::Pass, c.line, after,
                             c.code, "Authentication failed"});
        cases.push_back({std::string("auth_") + c.name + "_then_close", Where::Auth, c.line,
                         After::Close, c.code,
                         std::string(ovrilo::WithoutTrailingLineEnds(c.line))});
    }
    cases.push_back({"pass_auth_then_reset", Where::Pass, "-ERR [AUTH] no\r\n", After::Reset,
                     ResponseCode::Auth, "Authentication failed"});
    cases.push_back({"auth_in_use_then_reset", Where::Auth, "-ERR [IN-USE] locked\r\n",
                     After::Reset, ResponseCode::InUse, "-ERR [IN-USE] locked"});
    cases.push_back({"stat_in_use_then_open", Where::Stat, "-ERR [IN-USE] locked\r\n", After::Open,
                     ResponseCode::InUse, "-ERR [IN-USE] locked"});
    cases.push_back({"stat_sys_temp_then_close", Where::Stat, "-ERR [SYS/TEMP] busy\r\n",
                     After::Close, ResponseCode::SysTemp, "-ERR [SYS/TEMP] busy"});
    cases.push_back({"greeting_sys_temp_then_close", Where::Greeting,
                     "-ERR [SYS/TEMP] overloaded\r\n", After::Close, ResponseCode::SysTemp,
                     "-ERR [SYS/TEMP] overloaded"});
    return cases;
}

class Refused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, KeepsTheRefusalAndItsCodeWhateverTheQuitMeets)
{
    const RefusalCase& c = GetParam();
    std::string sent;
    std::vector<Step> script = UpToRefusal(c.where, sent) + std::vector<Step>{Send(c.refusal)};
    switch (c.after) {
        case After::Open:
            script =
                script + std::vector<Step>{Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()};
            break;
        case After::Close:
            script = script + std::vector<Step>{Close()};
            break;
        case After::Reset:
            script = script + std::vector<Step>{Reset()};
            break;
    }
    ScriptedServer server(script);
    auto pop = ScriptedClient(server);
    if (c.where == Where::Auth) pop->Auth = AuthMethod::Plain;
    std::string reason = "(no refusal)";
    ResponseCode code = ResponseCode::None;
    try {
        pop->Connect();
    } catch (const EPop3Refusal& e) {
        reason = e.Reason();
        code = e.Code();
    } catch (const Exception& e) {
        reason = "other failure: " + e.Message();
    }
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(code, c.code);
    EXPECT_FALSE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    ASSERT_TRUE(server.WaitDone(10s));
    // Nothing but the QUIT after the refusal; the QUIT itself only where the server was
    // still there to read it.
    if (c.after == After::Open)
        EXPECT_EQ(server.Received(), sent + "QUIT\r\n");
    else
        EXPECT_TRUE(server.Received() == sent || server.Received() == sent + "QUIT\r\n")
            << Printable(server.Received());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

INSTANTIATE_TEST_SUITE_P(, Refused, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// A mechanism the account names and the server's CAPA does not list: refused before AUTH,
// naming both.

struct NotOfferedCase {
    const char* name;
    AuthMethod auth;
    std::string capa;  // the CAPA reply
    std::string error;
};

void PrintTo(const NotOfferedCase& c, std::ostream* os)
{
    *os << c.name;
}

const NotOfferedCase kNotOffered[] = {
    {"scram_sha_256", AuthMethod::ScramSha256,
     "+OK\r\nTOP\r\nUSER\r\nSASL PLAIN LOGIN CRAM-MD5\r\nPIPELINING\r\n.\r\n",
     "Exception: The server does not offer SCRAM-SHA-256; it offers PLAIN, LOGIN, CRAM-MD5"},
    {"xoauth2", AuthMethod::XOAuth2, "+OK\r\nSASL PLAIN\r\n.\r\n",
     "Exception: The server does not offer XOAUTH2; it offers PLAIN"},
    {"names_of_two_sasl_lines", AuthMethod::CramMd5,
     "+OK\r\nSASL PLAIN\r\nsasl login scram-sha-1\r\n.\r\n",
     "Exception: The server does not offer CRAM-MD5; it offers PLAIN, LOGIN, SCRAM-SHA-1"},
    // The list is the server's text: only what is written as a mechanism's name is repeated.
    {"odd_names_are_left_out", AuthMethod::Plain,
     "+OK\r\nSASL LOGIN \x1b[2J A-NAME-OF-MORE-THAN-20 \xe5\xaf\x86 SCRAM-SHA-1\r\n.\r\n",
     "Exception: The server does not offer PLAIN; it offers LOGIN, SCRAM-SHA-1"},
    {"no_name_to_repeat", AuthMethod::Login, "+OK\r\nSASL \x7f\r\n.\r\n",
     "Exception: The server does not offer LOGIN"},
};

class NotOffered : public ::testing::TestWithParam<NotOfferedCase> {};

TEST_P(NotOffered, IsRefusedBeforeAuthNamingWhatTheServerOffers)
{
    const NotOfferedCase& c = GetParam();
    ScriptedServer server({Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send(c.capa),
                           Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = c.auth;
    EXPECT_EQ(Printable(ErrorOf([&] { pop->Connect(); })), Printable(c.error));
    EXPECT_FALSE(pop->Connected());
    EXPECT_EQ(pop->LoginMethodUsed(), "");
    ASSERT_TRUE(server.WaitDone(10s));
    // Nothing after CAPA but QUIT: no AUTH, no credentials.
    EXPECT_EQ(server.Received(), "CAPA\r\nQUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

INSTANTIATE_TEST_SUITE_P(, NotOffered, ::testing::ValuesIn(kNotOffered),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Capability lists of hundreds of thousands of lines: read to their end in linear time
// and the session goes on with what came first, or, past the byte bound, the connection
// is dropped with a clear error.

// "SASL M000000\r\n" and on: `lines` lines of 14 bytes, each naming a mechanism of its own.
std::string SaslLines(int lines)
{
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 14);
    char line[16];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "SASL M%06d\r\n", i);
        text += line;
    }
    return text;
}

TEST(LongCapabilities, TwoHundredThousandSaslLinesBeforeANamedMethodStillLetItSignIn)
{
    const std::string capa = "+OK\r\n" + SaslLines(200000) + "SASL PLAIN\r\n.\r\n";
    ASSERT_EQ(capa.size(), 5 + 200000 * 14 + 12 + 3u);
    ScriptedServer server({Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send(capa),
                           Expect("AUTH PLAIN\r\n"), Send("+ \r\n"),
                           Expect(kPlainResponse + "\r\n"), Send("+OK\r\n"), Expect("STAT\r\n"),
                           Send("+OK 0 0\r\n"), WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = AuthMethod::Plain;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "");
    EXPECT_TRUE(pop->Connected());
    EXPECT_EQ(pop->LoginMethodUsed(), "PLAIN");
    // What was kept is bounded; PLAIN came after the bound, so the list is known to be cut
    // and the server was asked as one that lists nothing.
    EXPECT_TRUE(pop->Capabilities().cut);
    EXPECT_EQ(pop->Capabilities().sasl.size(), ovrilo::Pop3Capabilities::kMaxSaslMechanisms);
    pop->Abort();
    ASSERT_TRUE(server.WaitDone(10s));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST(LongCapabilities, TwoHundredThousandLinesAfterLoginLeaveTheSummariesWorking)
{
    const std::string capa = "+OK\r\n" + SaslLines(200000) + "PIPELINING\r\n.\r\n";
    ScriptedServer server(LoginDialogue("+OK 2 240\r\n") +
                          std::vector<Step>{Expect("CAPA\r\n"), Send(capa)} + SummaryDialogue(1) +
                          std::vector<Step>{WaitForClose()});
    auto pop = ScriptedClient(server);
    ASSERT_EQ(ErrorOf([&] { pop->Connect(); }), "");
    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(1); }), "");
    EXPECT_EQ(pop->LastSummary().Subject, " message 1");
    EXPECT_EQ(pop->LastSummary().Bytes, 120);
    // PIPELINING came after the line bound: not taken, so commands go one at a time.
    EXPECT_EQ(pop->SessionPipelining(), TNMPOP3::Pipelining::Off);
    EXPECT_TRUE(pop->Connected());
    pop->Abort();
    ASSERT_TRUE(server.WaitDone(10s));
    EXPECT_EQ(server.Received(), LoginBytes() + "CAPA\r\nTOP 1 0\r\nLIST 1\r\n");
}

TEST(LongCapabilities, BeyondTheByteBoundTheConnectionIsDroppedWithoutQuit)
{
    // 9 MB of capabilities, and no end.
    const std::string capa = "+OK\r\n" + SaslLines(9 * 1024 * 1024 / 14);
    ScriptedServer server({Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send(capa), WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = AuthMethod::ScramSha256;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }),
              "ESockError: The server's capability list (CAPA) is too long");
    EXPECT_FALSE(pop->Connected());
    EXPECT_FALSE(pop->Busy());
    server.Stop();
    ASSERT_TRUE(server.WaitDone(10s));
    EXPECT_EQ(server.Received(), "CAPA\r\n");
}

}  // namespace
