// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in on its own, over the narrow channel it is given, here a plain line
// connection to the scripted server: what goes out byte for byte, what the channel's
// reports may show while the secrets are held, when it asks the user for a second try,
// and that nothing of the secrets is held once it is over.

#include <gtest/gtest.h>
#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Pop3Capabilities.h"
#include "core/Pop3Text.h"
#include "net/Pop3Channel.h"
#include "net/Pop3SignIn.h"
#include "net/Psock.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using ovrilo::AuthMethod;
using ovrilo::net::Pop3SignIn;
using ovrilo::net::TraceDirection;

namespace {

// A line connection that lets the channel run work aside as the session does.
class LineSock : public TPowersock {
public:
    using TPowersock::RunAside;
    // Connects to the scripted server and gives its greeting.
    std::string ConnectTo(const ScriptedServer& server)
    {
        Host = "127.0.0.1";
        Port = server.Port();
        TimeOut = 5000;
        Connect();
        return ReadLn();
    }
};

// The channel as simple as a session could make it: one command, one reply line; CAPA
// read to its end. Every reply is reported as the session reports it, masked by the
// sign-in.
class LineChannel final : public ovrilo::net::Pop3Channel {
public:
    LineChannel(LineSock& sock, const Pop3SignIn& signIn) : sock_(sock), signIn_(signIn) {}

    std::string Command(const std::string& line) override
    {
        sock_.Writeln(line);
        return Reply();
    }
    const ovrilo::Pop3Capabilities& Capabilities() override
    {
        if (asked_) return capabilities_;
        asked_ = true;
        if (!ovrilo::IsPositiveReply(Command("CAPA"))) return capabilities_;
        for (std::string line = Reply(); !ovrilo::IsEndLine(line); line = Reply())
            capabilities_.Add(line);
        capabilities_.known = true;
        return capabilities_;
    }
    void UpgradeToTls() override
    {
        ++upgrades;
        capabilities_ = {};
        asked_ = false;
        sock_.UpgradeToTls();
    }
    bool TlsActive() const override { return !sock_.TlsDescription().empty(); }
    void RunAside(std::function<void()> work, const char* abortText) override
    {
        sock_.RunAside(std::move(work), abortText);
    }
    bool TryAgain(std::string& user, std::string& password) override
    {
        ++triesAsked;
        if (!secondTry) return false;
        std::tie(user, password) = *secondTry;
        return true;
    }
    QObject* Lifetime() override { return &sock_; }

    std::string reports;  // every reply line, as reported
    std::optional<std::pair<std::string, std::string>> secondTry;
    int triesAsked = 0;
    int upgrades = 0;

private:
    std::string Reply()
    {
        std::string reply = sock_.ReadLn();
        if (reply.empty()) throw ESockError("Connection closed by server");
        reports += signIn_.Masked(reply);
        return reply;
    }

    LineSock& sock_;
    const Pop3SignIn& signIn_;
    ovrilo::Pop3Capabilities capabilities_;
    bool asked_ = false;
};

struct SignInCase {
    const char* name;
    Pop3SignIn::Account account;
    bool stls;
    std::string greeting;
    std::vector<Step> dialogue;  // after the greeting
    std::optional<std::pair<std::string, std::string>> secondTry;
    std::string sent;
    std::string error;  // "" when the sign-in succeeds
    std::string method;
    std::string reports;
    int triesAsked;
};

void PrintTo(const SignInCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kReady = "+OK ready\r\n";

const SignInCase kCases[] = {
    {"echo_of_the_password_is_masked_while_it_is_held",
     {"joe", "s3cret", "", "", AuthMethod::User},
     false,
     kReady,
     {Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS s3cret\r\n"),
      Send("+OK s3cret accepted\r\n")},
     std::nullopt,
     "USER joe\r\nPASS s3cret\r\n",
     "",
     "USER/PASS",
     "+OK\r\n+OK *** accepted\r\n",
     0},
    {"second_try_sends_what_the_user_gave_and_masks_both",
     {"joe", "old", "", "", AuthMethod::User},
     false,
     kReady,
     {Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS old\r\n"), Send("-ERR old\r\n"),
      Expect("USER ann\r\n"), Send("+OK\r\n"), Expect("PASS new\r\n"), Send("+OK old and new\r\n")},
     std::pair<std::string, std::string>{"ann", "new"},
     "USER joe\r\nPASS old\r\nUSER ann\r\nPASS new\r\n",
     "",
     "USER/PASS",
     "+OK\r\n-ERR ***\r\n+OK\r\n+OK *** and ***\r\n",
     1},
    {"user_is_asked_once_at_most",
     {"joe", "old", "", "", AuthMethod::User},
     false,
     kReady,
     {Expect("USER joe\r\n"), Send("-ERR [AUTH] no\r\n"), Expect("USER ann\r\n"),
      Send("-ERR [AUTH] no\r\n")},
     std::pair<std::string, std::string>{"ann", "new"},
     "USER joe\r\nUSER ann\r\n",
     "Exception: Authentication failed",
     "",
     "-ERR [AUTH] no\r\n-ERR [AUTH] no\r\n",
     1},
    {"second_try_with_a_line_break_sends_nothing_of_it",
     {"joe", "old", "", "", AuthMethod::User},
     false,
     kReady,
     {Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS old\r\n"), Send("-ERR\r\n")},
     std::pair<std::string, std::string>{"joe", "new\r\nDELE 1"},
     "USER joe\r\nPASS old\r\n",
     "Exception: User name or password holds a line break or a NUL byte; nothing of it was sent",
     "",
     "+OK\r\n-ERR\r\n",
     1},
    // RFC 1939, 7: the example's timestamp and secret give this digest.
    {"apop_digest_echoed_in_a_refusal_is_masked",
     {"mrose", "tanstaaf", "", "", AuthMethod::Apop},
     false,
     "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
     {Expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n"),
      Send("-ERR c4c9334bac560ecc979e58001b3e22fb is wrong\r\n")},
     std::nullopt,
     "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n",
     "Exception: -ERR *** is wrong\r\n",
     "",
     "-ERR *** is wrong\r\n",
     0},
    {"sasl_challenge_that_is_no_base64_ends_with_a_star",
     {"joe", "pw", "", "", AuthMethod::Plain},
     false,
     kReady,
     CapaOffering("PLAIN") + std::vector{Expect("AUTH PLAIN\r\n"), Send("+ not*base64\r\n"),
                                         Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     std::nullopt,
     "CAPA\r\nAUTH PLAIN\r\n*\r\n",
     "Exception: The login exchange failed: the server's challenge is not Base64",
     "",
     "+OK\r\nSASL PLAIN\r\n.\r\n+ not*base64\r\n-ERR cancelled\r\n",
     0},
    {"stls_missing_from_capa_sends_no_login_and_no_stls",
     {"joe", "pw", "", "", AuthMethod::User},
     true,
     kReady,
     {Expect("CAPA\r\n"), Send("+OK\r\nUSER\r\n.\r\n")},
     std::nullopt,
     "CAPA\r\n",
     "Exception: The server does not offer STLS: the connection cannot be made secure",
     "",
     "+OK\r\nUSER\r\n.\r\n",
     0},
};

class SignInOverAChannel : public ::testing::TestWithParam<SignInCase> {};

TEST_P(SignInOverAChannel, SendsWhatItShouldAndReportsNoSecret)
{
    const SignInCase& c = GetParam();
    ScriptedServer server(std::vector{Send(c.greeting)} + c.dialogue + std::vector{WaitForClose()});
    LineSock sock;
    const std::string greeting = sock.ConnectTo(server);

    Pop3SignIn signIn;
    LineChannel channel(sock, signIn);
    channel.secondTry = c.secondTry;
    std::string method;
    const std::string error = ErrorOf([&] {
        if (c.stls) signIn.SecureWithStls(channel);
        method = signIn.LogIn(channel, c.account, greeting);
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(method, c.method);
    EXPECT_EQ(channel.reports, c.reports);
    EXPECT_EQ(channel.triesAsked, c.triesAsked);
    EXPECT_EQ(channel.upgrades, 0);
    sock.Disconnect();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_EQ(server.Received(), c.sent);
    EXPECT_TRUE(server.Mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(, SignInOverAChannel, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignInSecrets, NoneIsHeldOnceTheSignInIsOver)
{
    ScriptedServer server({Send(kReady), Expect("USER joe\r\n"), Send("+OK\r\n"),
                           Expect("PASS s3cret\r\n"), Send("+OK\r\n"), WaitForClose()});
    LineSock sock;
    const std::string greeting = sock.ConnectTo(server);
    Pop3SignIn signIn;
    LineChannel channel(sock, signIn);
    EXPECT_EQ(signIn.LogIn(channel, {"joe", "s3cret", "", "", AuthMethod::User}, greeting),
              "USER/PASS");
    // What the mailbox holds afterwards is the user's own text, not a secret to hide.
    EXPECT_EQ(signIn.Masked("+OK s3cret\r\n"), "+OK s3cret\r\n");
    sock.Disconnect();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
}

TEST(SignInSecrets, TraceNeverShowsPassArgumentEvenWithNothingHeld)
{
    const Pop3SignIn signIn;
    EXPECT_EQ(signIn.Traced(TraceDirection::Sent, "PASS anything\r\n"), "PASS ***");
    // Only a command the client sends: a server's line is the server's.
    EXPECT_EQ(signIn.Traced(TraceDirection::Received, "PASS anything\r\n"), "PASS anything\r\n");
    EXPECT_EQ(signIn.Traced(TraceDirection::Sent, "USER joe\r\n"), "USER joe\r\n");
}

}  // namespace
