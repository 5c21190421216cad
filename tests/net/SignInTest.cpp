// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in beyond USER and PASS: every SASL mechanism and APOP against the private
// Dovecot, OAuth 2.0 tokens it checks itself, STLS against it and against scripted
// servers that strip, refuse or abuse it. Failing logins each leave from a loopback
// address of their own: Dovecot may slow down the next login from an address that just
// failed.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/Base64.h"
#include "core/SaslText.h"
#include "core/SignInOptions.h"
#include "net/Nmpop3.h"
#include "net/TlsSession.h"
#include "tests/net/NetTesting.h"
#include "tests/support/Pop3Server.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TlsTestServer.h"

using namespace ovrilo::test;
using ovrilo::AuthMethod;
using ovrilo::TlsMode;
using ovrilo::net::kExtraCaFileVariable;

namespace {

// Default account of this suite: Token() and Client fall back to it, and the mechanism and refusal
// tables sign in with it. Tests that need a different mailbox name their own user, as the full
// STLS session does with "stls1".
const std::string kUser = "sasl";

// An OAuth 2.0 access token for `user` that the private Dovecot checks: "good",
// "expired" or "other-user" (scripts/pop3-token).
std::string Token(const std::string& kind, const std::string& user = kUser)
{
    // The script takes three arguments in this order: the Dovecot directory, the user and the kind
    // of token. It prints the token on its standard output, which is read through the pipe below.
    const std::string command = std::string(OVRILO_SOURCE_DIR) + "/scripts/pop3-token " +
                                DovecotDir() + " " + user + " " + kind;
    std::string token;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // fgets hands over at most 4095 characters at a time, and the pieces are appended, so a
        // token longer than the buffer still comes out whole. The line end that the script prints
        // is stripped afterwards, since it would otherwise become part of the secret.
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) token += buffer;
        ::pclose(pipe);
    }
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    // ADD_FAILURE marks the test as failed without ending it, so the caller still gets the empty
    // string and goes on. The message then stands ahead of the login failures that follow from it.
    if (token.empty()) ADD_FAILURE() << "scripts/pop3-token gave no token";
    return token;
}

// Whether Dovecot's log has recorded a login of `user` by `method` (it writes its log
// from a process of its own, a moment after the login).
bool LogShowsLogin(const std::string& user, const std::string& method)
{
    // The angle brackets and the closing comma fix both ends of what is searched for:
    // "method=PLAIN," cannot match a longer method name that merely begins with PLAIN.
    const std::string wanted = "Login: user=<" + user + ">, method=" + method + ",";
    return ProcessEventsUntil(
        [&] {
            // The log is opened and read from its start at every poll, so lines that Dovecot
            // appended since the last look are seen. While the file cannot be opened the text
            // stays empty, and the poll counts as not found yet.
            std::ifstream log(DovecotDir() + "/log/dovecot.log");
            std::stringstream text;
            text << log.rdbuf();
            return text.str().find(wanted) != std::string::npos;
        },
        5000);
}

// A client of the private Dovecot's plain port that records every status text it reports.
struct Client {
    // With the defaults the client binds to no particular address and leaves the TLS mode to what
    // the host says. Tests that need STLS, a loopback address of their own or a different user
    // pass them in this order: source, mode, user.
    explicit Client(AuthMethod auth, const std::string& secret, const std::string& source = "",
                    TlsMode tls = TlsMode::AsHostSays, const std::string& user = kUser)
    {
        pop.Host = "127.0.0.1";
        pop.Port = DovecotPort();
        pop.UserID = user;
        pop.Password = secret;
        pop.Auth = auth;
        pop.TlsMode = tls;
        pop.BindAddress = source;
        pop.TimeOut = 20000;
        pop.ReportLevel = 8;  // everything it reports, to see that no secret is among it
        // The handler captures this, and TraceTo below is given the address of a member, so a
        // Client has to stay where it was built for as long as pop may report.
        pop.OnStatus = [this](QObject*, const std::string& text) { statuses += text + "\n"; };
        pop.TraceTo(&trace);
    }
    ~Client()
    {
        // Ends a session that a failed ASSERT left open. It is done in the destructor's body
        // because members are destroyed in reverse order: statuses and trace go before pop, and
        // here both still exist to take what Abort may report.
        if (pop.Connected()) pop.Abort();
    }
    TNMPOP3 pop;
    std::string statuses;
    std::stringstream trace;  // the transcript a user would get with OVRILO_TRACE=1
};

// Every line the client sent, as its transcript shows it.
std::vector<std::string> SentLines(const std::stringstream& trace)
{
    std::vector<std::string> sent;
    std::istringstream lines(trace.str());
    // A transcript line has 13 characters before its direction mark, and the command starts at 16:
    // 13 characters followed by "C: STAT" give "STAT". The size test comes first because compare
    // throws when its start lies beyond the end of the line. A command sent as an empty line gives
    // an empty string, which the mechanism test allows.
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 13 && line.compare(13, 3, "C: ") == 0) sent.push_back(line.substr(16));
    return sent;
}

// One row per way to sign in to the real Dovecot, used by both the Mechanism and the Utf8Password
// tests. The client's name for the method and the log's are kept apart because they can differ, as
// they do for USER/PASS.
struct MechanismCase {
    const char* name;
    AuthMethod auth;
    const char* method;  // as LoginMethodUsed() says it
    const char* logged;  // as Dovecot's log names it
    bool token;          // the secret is an access token
};

// GoogleTest finds PrintTo by argument-dependent lookup and shows the row's name in its messages;
// without it the struct would be printed as raw bytes. The other case types have theirs for the
// same reason.
void PrintTo(const MechanismCase& c, std::ostream* os)
{
    *os << c.name;
}

// USER/PASS is the one row whose two names differ: Dovecot logs it as PLAIN. The last row names no
// mechanism and states what Auto is expected to pick from Dovecot's offer without TLS.
const MechanismCase kMechanisms[] = {
    {"user_pass", AuthMethod::User, "USER/PASS", "PLAIN", false},
    {"plain", AuthMethod::Plain, "PLAIN", "PLAIN", false},
    {"login", AuthMethod::Login, "LOGIN", "LOGIN", false},
    {"scram_sha_256", AuthMethod::ScramSha256, "SCRAM-SHA-256", "SCRAM-SHA-256", false},
    {"scram_sha_1", AuthMethod::ScramSha1, "SCRAM-SHA-1", "SCRAM-SHA-1", false},
    {"cram_md5", AuthMethod::CramMd5, "CRAM-MD5", "CRAM-MD5", false},
    {"apop", AuthMethod::Apop, "APOP", "APOP", false},
    {"xoauth2", AuthMethod::XOAuth2, "XOAUTH2", "XOAUTH2", true},
    {"oauthbearer", AuthMethod::OAuthBearer, "OAUTHBEARER", "OAUTHBEARER", true},
    {"auto", AuthMethod::Auto, "SCRAM-SHA-256", "SCRAM-SHA-256", false},
};

class Mechanism : public ::testing::TestWithParam<MechanismCase> {};

// Signs in, checks the method from both sides, signs out, and then searches everything that was
// reported. The search comes after Disconnect so that the statuses and the transcript of the
// sign-off are covered as well.
TEST_P(Mechanism, LogsInAndKeepsTheSecretOutOfEveryStatus)
{
    const MechanismCase& c = GetParam();
    // The two OAuth rows need a fresh access token, which the client takes through the same
    // Password field as a password.
    const std::string secret = c.token ? Token("good") : UserPassword(kUser);
    Client client(c.auth, secret);
    EXPECT_EQ(ErrorOf([&] { client.pop.Connect(); }), "");
    // An ASSERT, because the checks that follow need a live session; after a failed login they
    // would only add misleading failures.
    ASSERT_TRUE(client.pop.Connected());
    EXPECT_EQ(client.pop.LoginMethodUsed(), c.method);
    // The client's own word for the method is not enough: the server's log confirms which
    // mechanism it accepted and for which user.
    EXPECT_TRUE(LogShowsLogin(kUser, c.logged)) << c.logged;
    EXPECT_EQ(ErrorOf([&] { client.pop.Disconnect(); }), "");
    EXPECT_EQ(client.statuses.find(secret), std::string::npos) << client.statuses;
    // The transcript shows each command, and of a login only what holds no secret: every
    // SASL response, the PASS argument and the APOP digest read "***".
    EXPECT_EQ(client.trace.str().find(secret), std::string::npos) << client.trace.str();
    // Searching for the secret as it stands would miss an encoded form, such as a Base64 response
    // to AUTH PLAIN. So each sent line is also held against a list of permitted shapes, and an
    // unmasked response fails because it matches none of them.
    for (const std::string& sent : SentLines(client.trace)) {
        const bool allowed = sent == "CAPA" || sent == "USER " + kUser || sent == "PASS ***" ||
                             sent == "APOP " + kUser + " ***" ||
                             sent == "AUTH " + std::string(c.method) || sent == "***" ||
                             sent == "STAT" || sent == "QUIT" ||
                             sent.empty();  // SCRAM's last response is empty
        EXPECT_TRUE(allowed) << "sent as: " << sent;
    }
}

// With an empty prefix the tests are named like
// Mechanism.LogsInAndKeepsTheSecretOutOfEveryStatus/plain. GoogleTest takes the row names as test
// names, so they must be unique and hold only ASCII letters, digits and underscores; a hyphen in a
// new row's name would be rejected.
INSTANTIATE_TEST_SUITE_P(, Mechanism, ::testing::ValuesIn(kMechanisms),
                         [](const auto& info) { return std::string(info.param.name); });

// One login that Dovecot must refuse, with the exact error the client has to raise for it. A new
// row needs a source address that no other row uses, or it may be slowed down by the failure of
// that row.
struct RefusalCase {
    const char* name;
    AuthMethod auth;
    // "wrong" stands for a password made from the real one; another value is passed to Token() as
    // the kind, so it has to be one that scripts/pop3-token knows.
    const char* secretKind;  // a wrong password, or the kind of token
    const char* source;      // a loopback address of its own
    const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// The server's line is passed on whole, with its CR LF, behind the "Exception: " that ErrorOf
// shows. All rows but user_pass expect it.
const char* const kServersLine = "Exception: -ERR [AUTH] Authentication failed.\r\n";
const RefusalCase kRefusals[] = {
    // A refused PASS has always said only this: the server's text may echo the password.
    {"user_pass", AuthMethod::User, "wrong", "127.0.0.21", "Exception: Authentication failed"},
    {"plain", AuthMethod::Plain, "wrong", "127.0.0.22", kServersLine},
    {"login", AuthMethod::Login, "wrong", "127.0.0.23", kServersLine},
    {"scram_sha_256", AuthMethod::ScramSha256, "wrong", "127.0.0.24", kServersLine},
    {"scram_sha_1", AuthMethod::ScramSha1, "wrong", "127.0.0.25", kServersLine},
    {"cram_md5", AuthMethod::CramMd5, "wrong", "127.0.0.26", kServersLine},
    {"apop", AuthMethod::Apop, "wrong", "127.0.0.27", kServersLine},
    {"auto", AuthMethod::Auto, "wrong", "127.0.0.28", kServersLine},
    {"xoauth2_expired", AuthMethod::XOAuth2, "expired", "127.0.0.31", kServersLine},
    {"xoauth2_other_user", AuthMethod::XOAuth2, "other-user", "127.0.0.32", kServersLine},
    {"oauthbearer_expired", AuthMethod::OAuthBearer, "expired", "127.0.0.33", kServersLine},
    {"oauthbearer_other_user", AuthMethod::OAuthBearer, "other-user", "127.0.0.34", kServersLine},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// From 127.0.0.x other than the server's own address a login in plain text is refused by
// Dovecot: these go over STLS, as they would to a real server.
TEST_P(Refusal, ShowsTheServersLineAndNoSecret)
{
    const RefusalCase& c = GetParam();
    // Set before the client connects, because the handshake has to find Dovecot's CA among the
    // trusted ones. Without it the attempt would end at the certificate and never reach the login
    // that this test is about.
    ScopedEnv trust(kExtraCaFileVariable, DovecotCaFile());
    // "not-" in front of the real password gives one that is certainly different. The token rows
    // use tokens that the script issues but Dovecot must turn down, so what is tested there is the
    // server's check of the token and not a malformed string.
    const std::string wrong =
        std::string(c.secretKind) == "wrong" ? "not-" + UserPassword(kUser) : Token(c.secretKind);
    Client client(c.auth, wrong, c.source, TlsMode::Stls);
    EXPECT_EQ(ErrorOf([&] { client.pop.Connect(); }), c.error);
    // A refused login must leave no half-open session behind: not connected, and no login method
    // named.
    EXPECT_FALSE(client.pop.Connected());
    EXPECT_EQ(client.pop.LoginMethodUsed(), "");
    // The secret that was tried is searched for, not the valid one: a mistyped password is often
    // close to the real one and has to be masked just the same.
    EXPECT_EQ(client.statuses.find(wrong), std::string::npos) << client.statuses;
    EXPECT_EQ(client.trace.str().find(wrong), std::string::npos) << client.trace.str();
}

INSTANTIATE_TEST_SUITE_P(, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Mail(int n)
{
    return "Message-ID: <stls." + std::to_string(n) +
           "@pop3.test>\r\nFrom: sender@example.com\r\nSubject: over stls " + std::to_string(n) +
           "\r\n\r\nbody\r\n";
}

TEST(Stls, FullSessionFromAnAddressDovecotDoesNotTrust)
{
    // The test deletes a message, so it works on a mailbox of its own and fills it anew at the
    // start; a repeated run then finds the same three messages.
    ResetMailbox("stls1", {Mail(1), Mail(2), Mail(3)});
    ScopedEnv trust(kExtraCaFileVariable, DovecotCaFile());
    Client client(AuthMethod::User, UserPassword("stls1"), "127.0.0.2", TlsMode::Stls, "stls1");
    // The source address is not the one Dovecot accepts plain-text logins from, so a USER/PASS
    // login that succeeds here shows that it went through TLS.
    ASSERT_EQ(ErrorOf([&] { client.pop.Connect(); }), "");
    EXPECT_NE(client.pop.TlsDescription(), "");
    EXPECT_EQ(client.pop.LoginMethodUsed(), "USER/PASS");
    // The transcript says what the handshake settled and whose certificate it was.
    const std::string trace = client.trace.str();
    // The same description that the client reports must stand in the transcript, followed by the
    // certificate's subject; the issuer is looked for separately because the names between them
    // depend on the certificate.
    EXPECT_NE(trace.find("-- TLS " + client.pop.TlsDescription() + "; certificate subject "),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(", issuer "), std::string::npos) << trace;
    // Asked again inside TLS, and what Dovecot says there.
    EXPECT_TRUE(client.pop.Capabilities().known);
    // A server does not offer STLS on a connection that already runs TLS, so false here also shows
    // that the list is the one read after the handshake.
    EXPECT_FALSE(client.pop.Capabilities().stls);
    EXPECT_TRUE(client.pop.Capabilities().OffersSasl("PLAIN"));
    ASSERT_EQ(client.pop.MessageCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(ErrorOf([&] { client.pop.GetSummary(n); }), "");
        // The subject keeps the space that follows the colon of the header line, hence the leading
        // blank in the expected text.
        EXPECT_EQ(client.pop.LastSummary().Subject, " over stls " + std::to_string(n));
    }
    // DELE only marks a message. The server removes it when the session ends with QUIT, so the
    // list of what is left is fetched after Disconnect, over a login of its own, and must lack
    // message 2 alone.
    ASSERT_EQ(ErrorOf([&] { client.pop.DeleteMailMessage(2); }), "");
    EXPECT_EQ(ErrorOf([&] { client.pop.Disconnect(); }), "");
    EXPECT_EQ(MessageIdsOnServer("stls1", UserPassword("stls1")),
              (std::vector<std::string>{"<stls.1@pop3.test>", "<stls.3@pop3.test>"}));
    EXPECT_EQ(client.statuses.find(UserPassword("stls1")), std::string::npos);
}

TEST(Stls, WithoutItDovecotRefusesAPlainTextLoginFromAnotherAddress)
{
    // The password is right and the TLS mode is left at its default, so the refusal comes from
    // Dovecot's rule about plain-text logins and not from the credentials.
    Client client(AuthMethod::User, UserPassword(kUser), "127.0.0.3");
    EXPECT_EQ(ErrorOf([&] { client.pop.Connect(); }), "Exception: Authentication failed");
    // The raised error says only that the login failed. The server's reason reaches the user
    // through the status texts, which is why it is looked for there.
    EXPECT_NE(client.statuses.find("Plaintext authentication disallowed"), std::string::npos)
        << client.statuses;
}

TEST(Stls, AutoWithoutTlsTakesScramWhichKeepsThePasswordOffTheWire)
{
    // The same setting as in the test before, from another address and with Auto instead of USER:
    // a challenge-response login is let in where a plain-text one is refused.
    Client client(AuthMethod::Auto, UserPassword(kUser), "127.0.0.4");
    EXPECT_EQ(ErrorOf([&] { client.pop.Connect(); }), "");
    EXPECT_EQ(client.pop.LoginMethodUsed(), "SCRAM-SHA-256");
    EXPECT_EQ(client.pop.TlsDescription(), "");
}

TEST(Stls, ScramOverStls)
{
    ScopedEnv trust(kExtraCaFileVariable, DovecotCaFile());
    Client client(AuthMethod::ScramSha256, UserPassword(kUser), "127.0.0.5", TlsMode::Stls);
    EXPECT_EQ(ErrorOf([&] { client.pop.Connect(); }), "");
    EXPECT_EQ(client.pop.LoginMethodUsed(), "SCRAM-SHA-256");
    // SCRAM alone would succeed on the plain connection too, as the previous test shows, so the
    // description is what proves that STLS took place.
    EXPECT_NE(client.pop.TlsDescription(), "");
}

// ---------------------------------------------------------------------------------------
// Scripted servers: what a server, or someone between, may do to STLS and AUTH

const std::string kCapaWithStls = "+OK\r\nUSER\r\nSTLS\r\nSASL PLAIN\r\n.\r\n";

// The caller's string is written to for as long as the client can report, so it has to outlive the
// client. The tests declare it before the client, which is then destroyed first.
std::unique_ptr<TNMPOP3> StlsClient(const ScriptedServer& server, std::string* statuses)
{
    auto pop = ScriptedClient(server);
    pop->TlsMode = TlsMode::Stls;
    pop->ReportLevel = 8;
    pop->OnStatus = [statuses](QObject*, const std::string& text) { *statuses += text + "\n"; };
    return pop;
}

TEST(StlsHostile, CapaWithoutStlsEndsTheAttemptBeforeAnyLogin)
{
    // USER and SASL PLAIN are both on offer, so a client that went on without TLS would have
    // something to log in with. What an interceptor does when it strips STLS from the list looks
    // just like this.
    ScriptedServer server({Send("+OK ready\r\n"), Expect("CAPA\r\n"),
                           Send("+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n"), Expect("QUIT\r\n"),
                           Send("+OK\r\n"), WaitForClose()});
    std::string statuses;
    auto pop = StlsClient(server, &statuses);
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }),
              "Exception: The server does not offer STLS: the connection cannot be made secure");
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    // The exact bytes are the proof: after CAPA there is nothing but QUIT, so neither the user
    // name nor the password left in plain text.
    EXPECT_EQ(server.Received(), "CAPA\r\nQUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(StlsHostile, RefusedStlsNamesTheServersLine)
{
    ScriptedServer server({Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send(kCapaWithStls),
                           Expect("STLS\r\n"), Send("-ERR not today\r\n"), Expect("QUIT\r\n"),
                           Send("+OK\r\n"), WaitForClose()});
    std::string statuses;
    auto pop = StlsClient(server, &statuses);
    // The server's line is quoted here without its line end, unlike a refused login, whose error
    // keeps the CR LF.
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }),
              "Exception: The server refused STLS: -ERR not today");
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    // A refusal leaves the plain connection in working order, so the session is closed politely
    // with QUIT, but no login is tried on it.
    EXPECT_EQ(server.Received(), "CAPA\r\nSTLS\r\nQUIT\r\n");
}

TEST(StlsHostile, PlaintextAfterTheGoAheadDropsTheConnection)
{
    // The go-ahead and the extra lines leave in one step, so the client can find bytes behind the
    // go-ahead before its handshake begins. Taken as replies from inside TLS, they would let
    // someone on the path slip in answers, here a forged capability list.
    ScriptedServer server(
        {Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send(kCapaWithStls), Expect("STLS\r\n"),
         Send("+OK Begin TLS\r\n+OK INJECTED\r\nSASL INJECTED\r\n.\r\n"), WaitForClose()});
    std::string statuses;
    auto pop = StlsClient(server, &statuses);
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "ESockError: Plaintext after the TLS go-ahead");
    EXPECT_FALSE(pop->Connected());
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    // There is no QUIT this time: the connection is dropped at once, because nothing further on it
    // can be relied on.
    EXPECT_EQ(server.Received(), "CAPA\r\nSTLS\r\n");
    EXPECT_EQ(statuses.find("INJECTED"), std::string::npos) << statuses;
    // The list read before STLS is forgotten as well, so neither it nor the injected one remains
    // after the failure.
    EXPECT_FALSE(pop->Capabilities().known);
}

TEST(StlsHostile, CertificateOfAForeignCaIsRefusedBeforeLogin)
{
    TempFolder folder;
    TestCa trusted("Trusted CA");
    TestCa foreign("Foreign CA");
    // Only the first CA is made known to the client, while the server's certificate comes from the
    // second.
    ScopedEnv trust(kExtraCaFileVariable, trusted.WriteCertificate(folder.Path()));
    CertificateFields fields;
    // The address in the certificate matches the one the client connects to. A mismatch of names
    // is thereby ruled out, which leaves the unknown CA as the reason for the refusal.
    fields.ips = {"127.0.0.1"};
    TlsScriptedServer server(
        foreign.Issue(fields),
        {Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send(kCapaWithStls), Expect("STLS\r\n"),
         Send("+OK Begin TLS\r\n"), StartTls(), WaitForClose()});
    std::string statuses;
    auto pop = StlsClient(server, &statuses);
    const std::string error = ErrorOf([&] { pop->Connect(); });
    // rfind with position 0 tests for a prefix. The rest of the text is the reason for the
    // rejection and is deliberately left open.
    EXPECT_EQ(error.rfind("ESockError: TLS Certificate Rejected: ", 0), 0u) << error;
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_FALSE(server.HandshakeCompleted());
    // The client breaks off during the handshake, so the second CAPA and the login, which would
    // follow inside TLS, are missing from what the server received.
    EXPECT_EQ(server.Received(), "CAPA\r\nSTLS\r\n");
}

TEST(StlsScripted, CapabilitiesAreAskedAgainInsideTls)
{
    TempFolder folder;
    TestCa ca("Trusted CA");
    ScopedEnv trust(kExtraCaFileVariable, ca.WriteCertificate(folder.Path()));
    CertificateFields fields;
    fields.ips = {"127.0.0.1"};
    // The two capability lists differ on purpose: PIPELINING appears before STLS only, and USER
    // only afterwards. The second Expect for CAPA fails the script if the client keeps using the
    // first list.
    TlsScriptedServer server(
        ca.Issue(fields),
        std::vector<Step>{
            Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send("+OK\r\nSTLS\r\nPIPELINING\r\n.\r\n"),
            Expect("STLS\r\n"), Send("+OK Begin TLS\r\n"), StartTls(), Expect("CAPA\r\n"),
            Send("+OK\r\nUSER\r\n.\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"),
            Expect("PASS pw\r\n"), Send("+OK\r\n"), Expect("STAT\r\n"), Send("+OK 2 100\r\n")} +
            SummaryDialogue(1) + std::vector<Step>{WaitForClose()});
    std::string statuses;
    auto pop = StlsClient(server, &statuses);
    ASSERT_EQ(ErrorOf([&] { pop->Connect(); }), "");
    EXPECT_TRUE(server.HandshakeCompleted());
    EXPECT_NE(pop->TlsDescription(), "");
    // PIPELINING was said before TLS only: forgotten, so the summaries go one at a time.
    EXPECT_FALSE(pop->Capabilities().pipelining);
    EXPECT_EQ(ErrorOf([&] { pop->GetSummary(1); }), "");
    // The mode is checked after a summary was fetched, so that the session has had occasion to
    // settle how it sends its commands.
    EXPECT_EQ(pop->SessionPipelining(), TNMPOP3::Pipelining::Off);
    // Abort and not Disconnect: the script ends with WaitForClose and has no step for a QUIT.
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_TRUE(server.Mismatches().empty());
}

// The mechanism is checked against what the server offers inside TLS: what it said before
// may have been an attacker's.
TEST(StlsScripted, NamedMechanismIsCheckedAgainstTheListInsideTls)
{
    TempFolder folder;
    TestCa ca("Trusted CA");
    ScopedEnv trust(kExtraCaFileVariable, ca.WriteCertificate(folder.Path()));
    CertificateFields fields;
    fields.ips = {"127.0.0.1"};
    TlsScriptedServer server(
        ca.Issue(fields),
        std::vector<Step>{Send("+OK ready\r\n"), Expect("CAPA\r\n"),
                          Send("+OK\r\nSTLS\r\nSASL SCRAM-SHA-256\r\n.\r\n"), Expect("STLS\r\n"),
                          Send("+OK Begin TLS\r\n"), StartTls(), Expect("CAPA\r\n"),
                          Send("+OK\r\nSASL PLAIN OAUTHBEARER\r\n.\r\n"), Expect("QUIT\r\n"),
                          Send("+OK\r\n"), WaitForClose()});
    std::string statuses;
    auto pop = StlsClient(server, &statuses);
    // The mechanism asked for is on the list sent before TLS and missing from the one inside, so
    // the outcome depends on which of them is consulted.
    pop->Auth = AuthMethod::ScramSha256;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }),
              "Exception: The server does not offer SCRAM-SHA-256; it offers PLAIN, OAUTHBEARER");
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_TRUE(server.HandshakeCompleted());
    // No AUTH is among the lines: the choice is checked against the second list before anything of
    // the exchange is sent. The error names what that list offers, PLAIN and OAUTHBEARER, so that
    // the user can pick another.
    EXPECT_EQ(server.Received(), "CAPA\r\nSTLS\r\nCAPA\r\nQUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty());
}

struct SaslFaultCase {
    const char* name;
    AuthMethod auth;
    std::vector<Step> afterAuth;  // what the server does after the AUTH line
    // Compared byte for byte, so it has to agree with the Expect steps in afterAuth.
    std::string sent;             // what the client sends after AUTH, up to QUIT
    std::string error;
};

void PrintTo(const SaslFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

// Where the client itself gives up, it cancels with "*" and raises its own reason; the server's
// "-ERR cancelled" does not replace it. In the two failure exchanges the server sends a challenge
// after the token, the client answers as the mechanism demands, and the error is then the server's
// -ERR line. In no_pop3_reply there is no challenge to cancel, so only QUIT follows.
const SaslFaultCase kSaslFaults[] = {
    {"challenge_not_base64",
     AuthMethod::Plain,
     {Send("+ not*base64\r\n"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     "*\r\n",
     "Exception: The login exchange failed: the server's challenge is not Base64"},
    {"plain_with_a_challenge",
     AuthMethod::Plain,
     {Send("+ eHl6\r\n"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     "*\r\n",
     "Exception: The login exchange failed: the server's challenge does not fit PLAIN"},
    {"login_asked_for_ever",
     AuthMethod::Login,
     {Send("+ VXNlcm5hbWU6\r\n"), Expect("am9l\r\n"), Send("+ UGFzc3dvcmQ6\r\n"),
      Expect("cHc=\r\n"), Send("+ \r\n"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     "am9l\r\ncHc=\r\n*\r\n",
     "Exception: The login exchange failed: the server asked for more than LOGIN gives"},
    {"xoauth2_failure_exchange",
     AuthMethod::XOAuth2,
     {Send("+ \r\n"), Expect("dXNlcj1qb2UBYXV0aD1CZWFyZXIgcHcBAQ==\r\n"),
      Send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), Expect("\r\n"), Send("-ERR token refused\r\n")},
     "dXNlcj1qb2UBYXV0aD1CZWFyZXIgcHcBAQ==\r\n\r\n",
     "Exception: -ERR token refused\r\n"},
    {"oauthbearer_failure_exchange",
     AuthMethod::OAuthBearer,
     {Send("+ \r\n"), Expect("bixhPWpvZSwBYXV0aD1CZWFyZXIgcHcBAQ==\r\n"),
      Send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), Expect("AQ==\r\n"), Send("-ERR token refused\r\n")},
     "bixhPWpvZSwBYXV0aD1CZWFyZXIgcHcBAQ==\r\nAQ==\r\n",
     "Exception: -ERR token refused\r\n"},
    {"token_refused_then_asked_again",
     AuthMethod::XOAuth2,
     {Send("+ \r\n"), Expect("dXNlcj1qb2UBYXV0aD1CZWFyZXIgcHcBAQ==\r\n"), Send("+ e30=\r\n"),
      Expect("\r\n"), Send("+ e30=\r\n"), Expect("*\r\n"), Send("-ERR cancelled\r\n")},
     "dXNlcj1qb2UBYXV0aD1CZWFyZXIgcHcBAQ==\r\n\r\n*\r\n",
     "Exception: The login exchange failed: the server asked for more than the mechanism gives"},
    {"no_pop3_reply",
     AuthMethod::ScramSha256,
     {Send("* what\r\n")},
     "",
     "Exception: The server's answer to AUTH is no POP3 reply"},
};

class SaslFault : public ::testing::TestWithParam<SaslFaultCase> {};

TEST_P(SaslFault, EndsTheExchangeAndSaysWhy)
{
    const SaslFaultCase& c = GetParam();
    // The last branch takes in every method not named before it, so a row for a further mechanism
    // needs a branch here. Otherwise the server would offer SCRAM-SHA-256 while the client looks
    // for something else.
    const char* mechanism = c.auth == AuthMethod::Plain         ? "PLAIN"
                            : c.auth == AuthMethod::Login       ? "LOGIN"
                            : c.auth == AuthMethod::XOAuth2     ? "XOAUTH2"
                            : c.auth == AuthMethod::OAuthBearer ? "OAUTHBEARER"
                                                                : "SCRAM-SHA-256";
    // The steps common to all rows surround those of the row. The closing QUIT belongs to each of
    // them: a failed exchange leaves the connection standing, and the session signs off on it.
    ScriptedServer server(std::vector<Step>{Send("+OK ready\r\n")} + CapaOffering(mechanism) +
                          std::vector<Step>{Expect(std::string("AUTH ") + mechanism + "\r\n")} +
                          c.afterAuth +
                          std::vector<Step>{Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = c.auth;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), c.error);
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_EQ(server.Received(),
              std::string("CAPA\r\nAUTH ") + mechanism + "\r\n" + c.sent + "QUIT\r\n");
    EXPECT_TRUE(server.Mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(, SaslFault, ::testing::ValuesIn(kSaslFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Credentials in UTF-8 for the SASL mechanisms (SaslUserID, SaslPassword), beside the
// bytes that USER, PASS and APOP send

// Its password, "Päss密碼€9", is stored in UTF-8.
const std::string kUtf8User = "utf8pass";
// What a single-byte code page would make of the same password: other bytes.
const std::string kLatin1Password = "P\xe4ss";

// Shares the row type of the Mechanism tests; the token flag is false throughout and is not looked
// at here.
class Utf8Password : public ::testing::TestWithParam<MechanismCase> {};

TEST_P(Utf8Password, SaslMechanismsSignInWithIt)
{
    const MechanismCase& c = GetParam();
    const std::string utf8 = UserPassword(kUtf8User);
    // Guards the premise: if the account's password were changed to plain ASCII, the logins below
    // could succeed without showing anything about UTF-8.
    ASSERT_EQ(utf8, "Päss密碼€9");
    // The Password field gets bytes that Dovecot would refuse and SaslPassword the right ones, so
    // a successful login shows which field the mechanism took.
    Client client(c.auth, kLatin1Password, "", TlsMode::AsHostSays, kUtf8User);
    client.pop.SaslPassword = utf8;
    EXPECT_EQ(ErrorOf([&] { client.pop.Connect(); }), "");
    ASSERT_TRUE(client.pop.Connected());
    EXPECT_EQ(client.pop.LoginMethodUsed(), c.method);
    EXPECT_TRUE(LogShowsLogin(kUtf8User, c.logged)) << c.logged;
    EXPECT_EQ(ErrorOf([&] { client.pop.Disconnect(); }), "");
    // Both fields are searched for, since the one that was not used for the login must not show up
    // in a report either.
    for (const std::string& secret : {utf8, kLatin1Password}) {
        EXPECT_EQ(client.statuses.find(secret), std::string::npos) << client.statuses;
        EXPECT_EQ(client.trace.str().find(secret), std::string::npos) << client.trace.str();
    }
}

// These are the mechanisms that take a password through SASL. USER and APOP are left out because
// they send the bytes of the other field, and the OAuth ones because they carry a token.
const MechanismCase kUtf8Mechanisms[] = {
    {"plain", AuthMethod::Plain, "PLAIN", "PLAIN", false},
    {"login", AuthMethod::Login, "LOGIN", "LOGIN", false},
    {"scram_sha_256", AuthMethod::ScramSha256, "SCRAM-SHA-256", "SCRAM-SHA-256", false},
    {"scram_sha_1", AuthMethod::ScramSha1, "SCRAM-SHA-1", "SCRAM-SHA-1", false},
    {"cram_md5", AuthMethod::CramMd5, "CRAM-MD5", "CRAM-MD5", false},
};

INSTANTIATE_TEST_SUITE_P(, Utf8Password, ::testing::ValuesIn(kUtf8Mechanisms),
                         [](const auto& info) { return std::string(info.param.name); });

// A row fills the plain pair and the SASL pair with different values, and its script states the
// bytes that may arrive. A method that reads the wrong field therefore sends a line the script
// does not expect.
struct CredentialFieldsCase {
    const char* name;
    AuthMethod auth;
    std::string user;
    std::string password;
    std::string saslUser;
    std::string saslPassword;
    std::vector<Step> script;  // after the greeting, up to STAT
};

void PrintTo(const CredentialFieldsCase& c, std::ostream* os)
{
    *os << c.name;
}

// The two fields of a pair are chosen independently: plain_takes_the_user_id_without_a_sasl_user
// expects "joe" from UserID together with "pässwörd" from SaslPassword in one message, and the
// LOGIN row mixes them the other way round.
const CredentialFieldsCase kCredentialFields[] = {
    {"user_pass_sends_user_id_and_password",
     AuthMethod::User,
     "joe",
     "pw",
     "jöe",
     "pässwörd",
     {Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS pw\r\n"), Send("+OK\r\n")}},
    // RFC 1939, 7: the example's user and secret give this digest.
    {"apop_digests_the_password",
     AuthMethod::Apop,
     "mrose",
     "tanstaaf",
     "mröse",
     "tänstaaf",
     {Expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n"), Send("+OK\r\n")}},
    {"plain_sends_the_utf8_pair", AuthMethod::Plain, "joe", "pw", "jöe", "pässwörd",
     CapaOffering("PLAIN") +
         std::vector<Step>{
             Expect("AUTH PLAIN\r\n"), Send("+ \r\n"),
             Expect(ovrilo::EncodeBase64(ovrilo::PlainMessage("jöe", "pässwörd")) + "\r\n"),
             Send("+OK\r\n")}},
    {"plain_takes_the_user_id_without_a_sasl_user", AuthMethod::Plain, "joe", "pw", "", "pässwörd",
     // A server without CAPA may still take AUTH (RFC 2449): it is asked as ever.
     kNoCapa +
         std::vector<Step>{
             Expect("AUTH PLAIN\r\n"), Send("+ \r\n"),
             Expect(ovrilo::EncodeBase64(ovrilo::PlainMessage("joe", "pässwörd")) + "\r\n"),
             Send("+OK\r\n")}},
    {"login_takes_the_password_without_a_sasl_password", AuthMethod::Login, "joe", "pw", "jöe", "",
     // Nor does a CAPA without a SASL line keep it from being asked.
     std::vector<Step>{Expect("CAPA\r\n"), Send("+OK\r\nUSER\r\nTOP\r\n.\r\n"),
                       Expect("AUTH LOGIN\r\n"), Send("+ VXNlcm5hbWU6\r\n"),
                       Expect(ovrilo::EncodeBase64("jöe") + "\r\n"), Send("+ UGFzc3dvcmQ6\r\n"),
                       Expect("cHc=\r\n"), Send("+OK\r\n")}},
};

class CredentialFields : public ::testing::TestWithParam<CredentialFieldsCase> {};

TEST_P(CredentialFields, EachMethodSendsItsOwn)
{
    const CredentialFieldsCase& c = GetParam();
    // Every row gets a greeting with a timestamp, though only APOP uses it: its digest is computed
    // over that timestamp and the password, so the text must stay exactly as it is. STAT after the
    // row's steps shows that the login was taken as successful.
    ScriptedServer server(
        std::vector<Step>{Send("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n")} +
        c.script + std::vector<Step>{Expect("STAT\r\n"), Send("+OK 0 0\r\n"), WaitForClose()});
    auto pop = ScriptedClient(server, c.password);
    pop->UserID = c.user;
    pop->SaslUserID = c.saslUser;
    pop->SaslPassword = c.saslPassword;
    pop->Auth = c.auth;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "");
    EXPECT_TRUE(pop->Connected());
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    // The operand after << is evaluated only when the check fails, and then the list has an
    // element; front() on an empty one would be undefined.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

INSTANTIATE_TEST_SUITE_P(, CredentialFields, ::testing::ValuesIn(kCredentialFields),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaslCredentials, PasswordEchoedByTheServerIsMasked)
{
    const std::string user = "jöe";
    const std::string password = "pässwörd";
    // The refusal repeats both the user name and the password as raw UTF-8, though the password
    // went out in Base64 only. Masking must therefore know the secret itself and not just the
    // response that was sent.
    ScriptedServer server(
        {Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send("+OK\r\nSASL PLAIN\r\n.\r\n"),
         Expect("AUTH PLAIN\r\n"), Send("+ \r\n"),
         Expect(ovrilo::EncodeBase64(ovrilo::PlainMessage(user, password)) + "\r\n"),
         Send("-ERR " + user + " with " + password + " is refused\r\n"), Expect("QUIT\r\n"),
         Send("+OK\r\n"), WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->SaslUserID = user;
    pop->SaslPassword = password;
    pop->Auth = AuthMethod::Plain;
    pop->ReportLevel = 255;
    std::string statuses;
    pop->OnStatus = [&](QObject*, const std::string& text) { statuses += text + "\n"; };
    std::stringstream trace;
    pop->TraceTo(&trace);
    // The user name is no secret, as UserID never was; the password is.
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }),
              "Exception: -ERR " + user + " with *** is refused\r\n");
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    // The error, the status texts and the transcript are three separate ways out for the server's
    // line, so each is checked on its own.
    EXPECT_EQ(statuses.find(password), std::string::npos) << statuses;
    EXPECT_EQ(trace.str().find(password), std::string::npos) << trace.str();
}

// SCRAM and CRAM-MD5 send the user name and derive their keys as SASLprep (RFC 4013)
// leaves them: what it refuses is said so before AUTH, and nothing of it is sent.
struct SaslprepCase {
    const char* name;
    AuthMethod auth;
    std::string password;  // the Password field
    std::string saslUser;
    std::string saslPassword;
    // Names which credential was refused and by which mechanism, followed by the shared reason.
    std::string error;
};

void PrintTo(const SaslprepCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kSaslprepReason =
    ": it is not valid UTF-8, or holds characters that SASLprep (RFC 4013) does not allow";
// In "p\xe4ss" the byte E4 announces a three-byte UTF-8 sequence, but an "s" follows where a
// continuation byte must stand. Some literals are split because a hex escape takes in all hex
// digits after it: "\xa7" directly followed by "a" would be read as one escape, and so would
// "\xf6" followed by "e".
const SaslprepCase kSaslprepCases[] = {
    {"password_field_not_utf8", AuthMethod::ScramSha256, "p\xe4ss", "", "",
     "Exception: The login exchange failed: the password cannot be used with SCRAM-SHA-256" +
         kSaslprepReason},
    {"sasl_password_not_utf8", AuthMethod::ScramSha256, "pw", "", "p\xe4ss",
     "Exception: The login exchange failed: the password cannot be used with SCRAM-SHA-256" +
         kSaslprepReason},
    {"sasl_password_with_a_control_character", AuthMethod::ScramSha1, "pw", "", "p\x07w",
     "Exception: The login exchange failed: the password cannot be used with SCRAM-SHA-1" +
         kSaslprepReason},
    // Right-to-left letters around a left-to-right one (RFC 3454, 6).
    {"sasl_password_mixing_directions", AuthMethod::ScramSha256, "pw", "",
     "\xd8\xa7"
     "a"
     "\xd8\xa7",
     "Exception: The login exchange failed: the password cannot be used with SCRAM-SHA-256" +
         kSaslprepReason},
    {"sasl_user_not_utf8", AuthMethod::CramMd5, "pw",
     "j\xf6"
     "e",
     "",
     "Exception: The login exchange failed: the user name cannot be used with CRAM-MD5" +
         kSaslprepReason},
};

class SaslprepRefusal : public ::testing::TestWithParam<SaslprepCase> {};

TEST_P(SaslprepRefusal, SaysSoAndSendsNoAuth)
{
    const SaslprepCase& c = GetParam();
    // The script has no CAPA step: the credentials are examined before the client asks for
    // anything, so after the greeting the server sees QUIT alone.
    ScriptedServer server(
        {Send("+OK ready\r\n"), Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = ScriptedClient(server, c.password);
    pop->SaslUserID = c.saslUser;
    pop->SaslPassword = c.saslPassword;
    pop->Auth = c.auth;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), c.error);
    EXPECT_FALSE(pop->Connected());
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_EQ(server.Received(), "QUIT\r\n");
}

INSTANTIATE_TEST_SUITE_P(, SaslprepRefusal, ::testing::ValuesIn(kSaslprepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Apop, GreetingWithoutTimestampSendsNoLoginCommand)
{
    // The greeting carries no timestamp in angle brackets, and without one there is nothing to
    // compute the digest over. The client does not fall back to another method and signs off.
    ScriptedServer server(
        {Send("+OK ready\r\n"), Expect("QUIT\r\n"), Send("+OK\r\n"), WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = AuthMethod::Apop;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "Exception: The server's greeting offers no APOP");
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_EQ(server.Received(), "QUIT\r\n");
}

TEST(Apop, DigestOfTheRfcExample)
{
    // RFC 1939, 7: the example's timestamp and secret give this digest.
    ScriptedServer server({Send("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n"),
                           Expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n"),
                           Send("+OK maildrop has 1 message (369 octets)\r\n"), Expect("STAT\r\n"),
                           Send("+OK 1 369\r\n"), WaitForClose()});
    // The expected digest depends on the secret and on the greeting's timestamp, so neither can be
    // changed without the other side of the script. The user name goes in front of the digest and
    // is no part of it.
    auto pop = ScriptedClient(server, "tanstaaf");
    pop->UserID = "mrose";
    pop->Auth = AuthMethod::Apop;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "");
    EXPECT_EQ(pop->LoginMethodUsed(), "APOP");
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(Auto, WithoutTlsNeverSendsThePasswordAndNeverPicksApopOrCramMd5)
{
    // The greeting has a timestamp for APOP, and CAPA lists CRAM-MD5 beside PLAIN and LOGIN, yet
    // the script expects USER and PASS. An APOP or AUTH line would be recorded as a mismatch.
    ScriptedServer server(
        std::vector<Step>{Send("+OK ready <1.2@h>\r\n"), Expect("CAPA\r\n"),
                          Send("+OK\r\nUSER\r\nSASL PLAIN LOGIN CRAM-MD5\r\n.\r\n")} +
        std::vector<Step>{Expect("USER joe\r\n"), Send("+OK\r\n"), Expect("PASS pw\r\n"),
                          Send("+OK\r\n"), Expect("STAT\r\n"), Send("+OK 0 0\r\n"),
                          WaitForClose()});
    auto pop = ScriptedClient(server);
    pop->Auth = AuthMethod::Auto;
    EXPECT_EQ(ErrorOf([&] { pop->Connect(); }), "");
    EXPECT_EQ(pop->LoginMethodUsed(), "USER/PASS");
    pop->Abort();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(Stls, AskedForOverPop3sIsRefusedBeforeConnecting)
{
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = 1;
    pop.UserID = "joe";
    pop.Password = "pw";
    pop.ImplicitTls = true;
    pop.TlsMode = TlsMode::Stls;
    // No server is started for this test. The exact text shows that the two settings are found to
    // contradict each other first; an attempt to connect would report a socket error instead.
    EXPECT_EQ(ErrorOf([&] { pop.Connect(); }),
              "Exception: STLS asked for on a connection that is TLS from the first byte");
}

}  // namespace
