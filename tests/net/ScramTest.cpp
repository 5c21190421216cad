// SPDX-License-Identifier: GPL-3.0-or-later
// SCRAM against scripted servers that do not prove themselves, refuse in their own words,
// or ask for an iteration count no honest server needs; and the key derivation, which
// runs beside the window's thread and ends when the wait for it ends. The honest
// exchange with the private Dovecot is in SignInTest.

#include <gtest/gtest.h>
#include <QObject>
#include <QTimer>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/SaslText.h"
#include "core/SignInOptions.h"
#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/EventTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;
using ovrilo::AuthMethod;

namespace {

const std::string kSalt = "s=" + ovrilo::EncodeBase64("sixteen byte sal");

// The server's first message (after its empty challenge, "+ ") answering the client's first
// ("n,,n=joe,r=NONCE" in Base64): the client's nonce with the server's after it, then `rest` (salt
// and count).
Step ServerFirst(const std::string& rest)
{
    return Respond([rest](const std::string& line) {
        const std::string clientFirst =
            ovrilo::DecodeBase64(line.substr(0, line.find_first_of("\r\n")));
        const size_t r = clientFirst.find(",r=");
        const std::string nonce = r == std::string::npos ? "" : clientFirst.substr(r + 3);
        return "+ " + ovrilo::EncodeBase64("r=" + nonce + "0dd5erverN0nce," + rest) + "\r\n";
    });
}

// Answers the client's last message, whatever it is, with `reply`.
Step Answer(const std::string& reply)
{
    return Respond([reply](const std::string&) { return reply; });
}

// A server-final-message (RFC 5802, 7) as a continuation.
std::string Final(const std::string& message)
{
    return "+ " + ovrilo::EncodeBase64(message) + "\r\n";
}

const std::string kHonestFirst = kSalt + ",i=4096";
// A signature of the right length that no password gives.
const std::string kWrongSignature = "v=" + ovrilo::EncodeBase64(std::string(32, '\x5a'));

// The lines the client sent, each SASL response (Base64 of eight characters or more)
// shown as "?": their nonces and proofs differ each time.
std::vector<std::string> SentShape(const std::string& received)
{
    std::vector<std::string> lines;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool response =
            line.size() >= 8 && line.find_first_not_of(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    "0123456789+/=") == std::string::npos;
        lines.push_back(response ? "?" : line);
    }
    return lines;
}

const char* Mechanism(AuthMethod auth)
{
    return auth == AuthMethod::ScramSha1 ? "SCRAM-SHA-1" : "SCRAM-SHA-256";
}

// ---------------------------------------------------------------------------------------
// Servers that end the exchange otherwise than with their proof

struct ScramCase {
    const char* name;
    AuthMethod auth;
    std::vector<Step> afterAuth;    // what the server does after the AUTH line
    std::vector<std::string> sent;  // the client's lines after AUTH ("?": a SASL response)
    bool quits;                     // the session ends with QUIT (the connection stands)
    std::string error;
};

void PrintTo(const ScramCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kUnproven =
    "Exception: The server did not prove that it knows the password (SCRAM): the login was "
    "stopped";
const std::string kWrongProof =
    "Exception: The login exchange failed: the server did not prove that it knows the "
    "password (its SCRAM signature does not match)";
const std::string kExchangeFailed = "Exception: The login exchange failed: ";
const std::string kBounds = "it must be from 4096 to 5000000";

const ScramCase kScramCases[] = {
    // "+OK" is no proof: a server that merely answers has not shown it knows the password.
    {"ok_right_after_auth", AuthMethod::ScramSha256, {Send("+OK\r\n")}, {}, true, kUnproven},
    {"ok_without_server_final",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kHonestFirst), Answer("+OK\r\n")},
     {"?", "?"},
     true,
     kUnproven},
    {"ok_without_server_final_sha_1",
     AuthMethod::ScramSha1,
     {Send("+ \r\n"), ServerFirst(kHonestFirst), Answer("+OK\r\n")},
     {"?", "?"},
     true,
     kUnproven},
    {"wrong_signature",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kHonestFirst), Answer(Final(kWrongSignature)), Expect("*\r\n"),
      Send("-ERR cancelled\r\n")},
     {"?", "?", "*"},
     true,
     kWrongProof},
    // What the server answers to the cancel does not replace why the exchange ended.
    {"wrong_signature_cancel_answered_with_ok",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kHonestFirst), Answer(Final(kWrongSignature)), Expect("*\r\n"),
      Send("+OK welcome\r\n")},
     {"?", "?", "*"},
     true,
     kWrongProof},
    {"wrong_signature_cancel_answered_by_closing",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kHonestFirst), Answer(Final(kWrongSignature)), Expect("*\r\n"),
      Close()},
     {"?", "?", "*"},
     false,
     kWrongProof},
    // The server's reason, in words.
    {"server_error_other",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kHonestFirst), Answer(Final("e=other-error")), Expect("*\r\n"),
      Send("-ERR cancelled\r\n")},
     {"?", "?", "*"},
     true,
     kExchangeFailed + "the server refused the login: it gave no reason (other-error)"},
    {"server_error_unknown_user",
     AuthMethod::ScramSha1,
     {Send("+ \r\n"), ServerFirst(kHonestFirst), Answer(Final("e=unknown-user")), Expect("*\r\n"),
      Send("-ERR cancelled\r\n")},
     {"?", "?", "*"},
     true,
     kExchangeFailed + "the server refused the login: the user is unknown (unknown-user)"},
    // Iteration counts outside what RFC 7677 asks for and what an honest server needs:
    // refused before any key is derived, and the exchange cancelled.
    {"iterations_0",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kSalt + ",i=0"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     {"?", "*"},
     true,
     kExchangeFailed +
         "the server asks for 0 SCRAM iterations, fewer than the 4096 that RFC 7677 requires"},
    {"iterations_1",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kSalt + ",i=1"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     {"?", "*"},
     true,
     kExchangeFailed +
         "the server asks for 1 SCRAM iterations, fewer than the 4096 that RFC 7677 requires"},
    {"iterations_4095_sha_1",
     AuthMethod::ScramSha1,
     {Send("+ \r\n"), ServerFirst(kSalt + ",i=4095"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     {"?", "*"},
     true,
     kExchangeFailed +
         "the server asks for 4095 SCRAM iterations, fewer than the 4096 that RFC 7677 "
         "requires"},
    {"iterations_2000000000",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kSalt + ",i=2000000000"), Expect("*\r\n"),
      Send("-ERR cancelled\r\n")},
     {"?", "*"},
     true,
     kExchangeFailed +
         "the server asks for 2000000000 SCRAM iterations, more than the 5000000 this program "
         "derives a key with"},
    {"iterations_not_a_number",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kSalt + ",i=many"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     {"?", "*"},
     true,
     kExchangeFailed + "the server's SCRAM iteration count \"many\" is not a number (" + kBounds +
         ")"},
    {"iterations_missing",
     AuthMethod::ScramSha256,
     {Send("+ \r\n"), ServerFirst(kSalt), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     {"?", "*"},
     true,
     kExchangeFailed + "the server's first SCRAM message gives no iteration count (" + kBounds +
         ")"},
};

class ScramHostile : public ::testing::TestWithParam<ScramCase> {};

TEST_P(ScramHostile, EndsAsAFailedLoginWithoutTouchingTheMailbox)
{
    const ScramCase& c = GetParam();
    const std::string auth = std::string("AUTH ") + Mechanism(c.auth);
    std::vector<Step> script = std::vector<Step>{Send("+OK ready\r\n")} +
                               CapaOffering(std::string("PLAIN ") + Mechanism(c.auth)) +
                               std::vector<Step>{Expect(auth + "\r\n")} + c.afterAuth;
    if (c.quits) script = script + std::vector<Step>{Expect("QUIT\r\n"), Send("+OK\r\n")};
    ScriptedServer server(script + std::vector<Step>{WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = c.auth;
    int connects = 0;
    pop->OnConnect = [&](QObject*) { ++connects; };
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), c.error);
    EXPECT_FALSE(pop->Connected());
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(pop->LoginMethodUsed(), "");
    EXPECT_EQ(pop->MessageCount(), 0);
    server.Stop();
    ASSERT_TRUE(server.WaitDone(10s));
    // No STAT, nor anything else of the mailbox; "*" where the exchange was cut.
    std::vector<std::string> expected{"CAPA", auth};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    if (c.quits) expected.push_back("QUIT");
    EXPECT_EQ(SentShape(server.Received()), expected) << Printable(server.Received());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

INSTANTIATE_TEST_SUITE_P(, ScramHostile, ::testing::ValuesIn(kScramCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The key derivation at the highest count allowed runs beside the window's thread: the
// event loop goes on meanwhile, and whatever ends a wait for the server ends the wait for
// the key as well. The derivation may finish later on its own; nothing of it is sent.

enum class End { Abort, TimeOut, Destroy };

struct DerivationCase {
    const char* name;
    End end;
};

void PrintTo(const DerivationCase& c, std::ostream* os)
{
    *os << c.name;
}

const DerivationCase kDerivationCases[] = {
    {"abort", End::Abort},
    {"time_out", End::TimeOut},
    {"destroyed_meanwhile", End::Destroy},
};

class ScramDerivation : public ::testing::TestWithParam<DerivationCase> {
protected:
    QObject scope;  // the timers die with the test
};

TEST_P(ScramDerivation, LeavesTheEventLoopRunningAndEndsWithTheWait)
{
    const DerivationCase& c = GetParam();
    ScriptedServer server(
        std::vector<Step>{Send("+OK ready\r\n")} + CapaOffering("SCRAM-SHA-256") +
        std::vector<Step>{Expect("AUTH SCRAM-SHA-256\r\n"), Send("+ \r\n"),
                          ServerFirst(kSalt + ",i=" + std::to_string(ovrilo::kMaxScramIterations)),
                          WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = AuthMethod::ScramSha256;
    // Only what the test does ends the wait, but for the row that lets the time-out do
    // it: a derivation at the highest count takes far longer than this.
    pop->TimeOut = c.end == End::TimeOut ? 300 : 0;
    TNMPOP3* p = pop.get();
    // The server has sent its first message and waits for the client's last: the client
    // derives its key meanwhile (and would send that last message once it has it).
    const auto deriving = [&] {
        return server.WaitingForClient() && SentShape(server.Received()).size() == 3;
    };
    int ticksWhileDeriving = 0;
    auto* ticker = new QTimer(&scope);
    QObject::connect(ticker, &QTimer::timeout, [&] {
        if (deriving()) ++ticksWhileDeriving;
    });
    ticker->start(5);
    bool ended = false;
    if (c.end != End::TimeOut)
        When(
            &scope, "the timer to tick while the key is derived",
            [&] { return ticksWhileDeriving >= 10; },
            [&] {
                ended = true;
                if (c.end == End::Abort)
                    p->Abort();
                else
                    pop.release()->deleteLater();
            });
    EXPECT_EQ(ErrorOf([&] { p->Connect(); }), "EAbortError: Login key derivation aborted");
    ticker->stop();
    if (c.end == End::TimeOut) {
        EXPECT_TRUE(pop->TimedOut());
        EXPECT_GT(ticksWhileDeriving, 0);
    } else {
        EXPECT_TRUE(ended);
    }
    if (pop) {
        EXPECT_FALSE(pop->Connected());
        EXPECT_FALSE(pop->Busy());
    }
    server.Stop();
    ASSERT_TRUE(server.WaitDone(10s));
    // The client's first message, and nothing after it: no last message, no "*", no QUIT.
    EXPECT_EQ(SentShape(server.Received()),
              (std::vector<std::string>{"CAPA", "AUTH SCRAM-SHA-256", "?"}))
        << Printable(server.Received());
}

INSTANTIATE_TEST_SUITE_P(, ScramDerivation, ::testing::ValuesIn(kDerivationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
