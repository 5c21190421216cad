// SPDX-License-Identifier: GPL-3.0-or-later
// The line connection and the POP3 client over implicit TLS: against the private Dovecot's
// pop3s listener, and against a scripted TLS server with certificates made for each case
// (trusted, unknown CA, wrong name, expired), where a refusal must come before USER.

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <thread>

#include "core/TlsFingerprint.h"
#include "net/Nmpop3.h"
#include "net/Psock.h"
#include "net/TlsSession.h"
#include "tests/net/NetTesting.h"
#include "tests/support/Pop3Server.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TlsTestServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;
using ovrilo::net::kExtraCaFileVariable;

namespace {

// Aims `sock` at a TLS server on 127.0.0.1.
void AimAtTls(TPowersock& sock, int port)
{
    sock.Host = "127.0.0.1";
    sock.Port = port;
    sock.ImplicitTls = true;
}

CertificateFields Fields(std::vector<std::string> ips, std::vector<std::string> dnsNames = {},
                         std::chrono::hours notBefore = -24h,
                         std::chrono::hours notAfter = 24h * 30)
{
    CertificateFields fields;
    fields.ips = std::move(ips);
    fields.dnsNames = std::move(dnsNames);
    fields.notBefore = notBefore;
    fields.notAfter = notAfter;
    return fields;
}

// A CA the client is told to trust, and a valid certificate for 127.0.0.1 from it.
class TrustedCa {
public:
    TrustedCa()
        : ca_("Ovrilo Test CA"), trust_(kExtraCaFileVariable, ca_.WriteCertificate(folder_.Path()))
    {
    }
    const TestCa& Ca() const { return ca_; }
    Identity Loopback() const { return ca_.Issue(Fields({"127.0.0.1"})); }

private:
    TempFolder folder_;
    TestCa ca_;
    ScopedEnv trust_;
};

std::string Mail(int n)
{
    return "Message-ID: <tls." + std::to_string(n) +
           "@pop3.test>\r\nFrom: sender@example.com\r\nSubject: secret " + std::to_string(n) +
           "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

// ---------------------------------------------------------------------------------------
// The real server

TEST(TlsDovecot, SessionLogsInListsDeletesAndQuits)
{
    ResetMailbox("tls1", {Mail(1), Mail(2), Mail(3)});
    ScopedEnv trust(kExtraCaFileVariable, DovecotCaFile());
    TNMPOP3 pop;
    int connects = 0;
    pop.OnConnect = [&](QObject*) { ++connects; };
    pop.Host = "127.0.0.1";
    pop.Port = DovecotTlsPort();
    pop.ImplicitTls = true;
    pop.UserID = "tls1";
    pop.Password = UserPassword("tls1");
    pop.TimeOut = 10000;  // a hang fails the test instead of blocking the run
    pop.Connect();
    ASSERT_TRUE(pop.Connected());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(pop.TlsDescription().rfind("TLSv1.", 0), 0u) << pop.TlsDescription();
    ASSERT_EQ(pop.MessageCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        pop.GetSummary(n);
        EXPECT_EQ(pop.LastSummary().Subject, " secret " + std::to_string(n));
        EXPECT_EQ(pop.LastSummary().MessageId, "<tls." + std::to_string(n) + "@pop3.test>");
    }
    pop.DeleteMailMessage(2);
    pop.Disconnect();
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(MessageIdsOnServer("tls1", UserPassword("tls1")),
              (std::vector<std::string>{"<tls.1@pop3.test>", "<tls.3@pop3.test>"}));
}

// Summaries sent ahead over TLS: the replies of a whole window arrive in a few records,
// so most lines are already decrypted and held when ReadLn asks for them, also when the
// window's turn at the event loop is due. They must come out as over plain POP3, and
// none may wait for the socket while TLS still holds it.
std::vector<std::string> SummaryLines(bool tls, bool oneAtATime)
{
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = tls ? DovecotTlsPort() : DovecotPort();
    pop.ImplicitTls = tls;
    pop.NoPipelining = oneAtATime;
    pop.UserID = "tls4";
    pop.Password = UserPassword("tls4");
    pop.TimeOut = 10000;  // a wait that never ends fails the test instead of the run
    pop.Connect();
    std::vector<std::string> lines;
    for (int n = 1; n <= pop.MessageCount(); ++n) {
        pop.GetSummary(n);
        const TSummary& s = pop.LastSummary();
        lines.push_back(s.MessageId + "|" + s.Subject + "|" + s.From + "|" +
                        std::to_string(s.Bytes) + "|" + std::to_string(s.Header.size()));
    }
    EXPECT_EQ(pop.SessionPipelining(),
              oneAtATime ? TNMPOP3::Pipelining::Unknown : TNMPOP3::Pipelining::On);
    pop.Disconnect();
    return lines;
}

TEST(TlsDovecot, SummariesSentAheadComeOutAsOverPlainPop3)
{
    constexpr int kCount = 400;  // several windows, and well over one turn of the loop
    GenerateMailbox("tls4", kCount);
    ScopedEnv trust(kExtraCaFileVariable, DovecotCaFile());
    const std::vector<std::string> plain = SummaryLines(false, true);
    ASSERT_EQ(plain.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(SummaryLines(true, false), plain);
}

TEST(TlsDovecot, HostNameIsCheckedAgainstTheCertificatesDnsName)
{
    ResetMailbox("tls2", {Mail(1)});
    ScopedEnv trust(kExtraCaFileVariable, DovecotCaFile());
    TNMPOP3 pop;
    pop.Host = "localhost";
    pop.Port = DovecotTlsPort();
    pop.ImplicitTls = true;
    pop.UserID = "tls2";
    pop.Password = UserPassword("tls2");
    pop.TimeOut = 10000;
    pop.Connect();
    EXPECT_EQ(pop.MessageCount(), 1);
    pop.Disconnect();
}

TEST(TlsDovecot, TestCaIsNotTrustedUnlessNamed)
{
    // Only the system's store: the fixture's private CA is unknown to it.
    ::unsetenv(kExtraCaFileVariable);
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = DovecotTlsPort();
    pop.ImplicitTls = true;
    pop.UserID = "tls2";
    pop.Password = UserPassword("tls2");
    pop.TimeOut = 10000;
    EXPECT_EQ(ErrorOf([&] { pop.Connect(); }),
              "ESockError: TLS Certificate Rejected: unable to get local issuer certificate");
    EXPECT_FALSE(pop.Connected());
}

TEST(TlsDovecot, UnreadableExtraCaFileFailsInsteadOfBeingIgnored)
{
    ScopedEnv trust(kExtraCaFileVariable, "/nonexistent/ca.pem");
    TPowersock sock;
    AimAtTls(sock, DovecotTlsPort());
    sock.TimeOut = 10000;
    const std::string error = ErrorOf([&] { sock.Connect(); });
    EXPECT_EQ(
        error.rfind("ESockError: TLS Setup Failed: cannot load the CA file /nonexistent/ca.pem", 0),
        0u)
        << error;
    EXPECT_FALSE(sock.Connected());
}

// ---------------------------------------------------------------------------------------
// Certificates the client must refuse, before any byte of the login goes out

struct RefusalCase {
    const char* name;
    const char* host;
    bool trustedCa;  // issued by the CA the client trusts
    CertificateFields certificate;
    const char* reason;
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusalCase kRefusalCases[] = {
    {"UnknownCa", "127.0.0.1", false, Fields({"127.0.0.1"}),
     "unable to get local issuer certificate"},
    // A name that looks like the address does not stand for it.
    {"WrongAddress", "127.0.0.1", true, Fields({"127.0.0.2"}, {"127.0.0.1"}),
     "IP address mismatch"},
    {"WrongHostName", "localhost", true, Fields({"127.0.0.1"}, {"mail.example.test"}),
     "hostname mismatch"},
    {"Expired", "127.0.0.1", true, Fields({"127.0.0.1"}, {}, -48h, -1h), "certificate has expired"},
    {"NotYetValid", "127.0.0.1", true, Fields({"127.0.0.1"}, {}, 24h, 48h),
     "certificate is not yet valid"},
};

class CertificateRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CertificateRefusal, EndsTheAttemptBeforeUserIsSent)
{
    const RefusalCase& c = GetParam();
    TrustedCa trusted;
    TestCa stranger("Somebody Else's CA");
    const Identity identity = (c.trustedCa ? trusted.Ca() : stranger).Issue(c.certificate);
    TlsScriptedServer server(identity,
                             {Send("+OK ready\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"),
                              Expect("PASS secret\r\n"), Send("+OK\r\n"), WaitForClose()});
    TNMPOP3 pop;
    int connects = 0;
    int failed = 0;
    pop.OnConnect = [&](QObject*) { ++connects; };
    pop.OnConnectionFailed = [&](QObject*) { ++failed; };
    pop.Host = c.host;
    pop.Port = server.Port();
    pop.ImplicitTls = true;
    pop.UserID = "joe";
    pop.Password = "secret";
    pop.TimeOut = 10000;
    EXPECT_EQ(ErrorOf([&] { pop.Connect(); }),
              std::string("ESockError: TLS Certificate Rejected: ") + c.reason);
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(failed, 1);
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_FALSE(server.HandshakeCompleted());
    EXPECT_EQ(server.Received(), "");  // no USER, no PASS: nothing at all
}

INSTANTIATE_TEST_SUITE_P(, CertificateRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A certificate the user trusts for the account (tls-fingerprint=): it replaces the CA and
// nothing else. What is refused comes with the certificate, for the user to look at.

enum class Maker { SelfSigned, StrangerCa, TrustedCa };
enum class Pin { None, Own, Other };

struct PinCase {
    const char* name;
    Maker maker;
    CertificateFields certificate;
    Pin pin;
    bool stls;
    unsigned problems;  // 0: accepted, the login goes through
    bool trustable;
    const char* reason;  // the refusal's text after "TLS Certificate Rejected: "
};
void PrintTo(const PinCase& c, std::ostream* os)
{
    *os << c.name;
}

using namespace ovrilo::net;

const PinCase kPinCases[] = {
    {"SelfSignedIsShownAndMayBeTrusted", Maker::SelfSigned, Fields({"127.0.0.1"}, {"localhost"}),
     Pin::None, false, kCertSelfSigned, true, "self-signed certificate"},
    {"UnknownCaMayBeTrusted", Maker::StrangerCa, Fields({"127.0.0.1"}), Pin::None, false,
     kCertUnknownIssuer, true, "unable to get local issuer certificate"},
    {"ExpiredSelfSignedMayNotBeTrusted", Maker::SelfSigned, Fields({"127.0.0.1"}, {}, -48h, -1h),
     Pin::None, false, kCertSelfSigned | kCertExpired, false, "self-signed certificate"},
    {"NotYetValidMayNotBeTrusted", Maker::StrangerCa, Fields({"127.0.0.1"}, {}, 24h, 48h),
     Pin::None, false, kCertUnknownIssuer | kCertNotYetValid, false,
     "unable to get local issuer certificate"},
    {"OtherHostsSelfSignedMayNotBeTrusted", Maker::SelfSigned,
     Fields({"127.0.0.2"}, {"mail.example.test"}), Pin::None, false,
     kCertSelfSigned | kCertWrongName, false, "self-signed certificate"},
    {"PinnedSelfSignedIsAccepted", Maker::SelfSigned, Fields({"127.0.0.1"}), Pin::Own, false, 0,
     false, ""},
    {"PinnedSelfSignedOverStls", Maker::SelfSigned, Fields({"127.0.0.1"}), Pin::Own, true, 0, false,
     ""},
    {"PinnedFromAnUnknownCaIsAccepted", Maker::StrangerCa, Fields({"127.0.0.1"}), Pin::Own, false,
     0, false, ""},
    {"PinnedAndVouchedForIsAccepted", Maker::TrustedCa, Fields({"127.0.0.1"}), Pin::Own, false, 0,
     false, ""},
    {"PinnedButExpiredIsRefused", Maker::SelfSigned, Fields({"127.0.0.1"}, {}, -48h, -1h), Pin::Own,
     false, kCertExpired, false, "certificate has expired"},
    {"PinnedButForAnotherHostIsRefused", Maker::SelfSigned, Fields({"127.0.0.2"}), Pin::Own, false,
     kCertWrongName, false, "IP address mismatch"},
    {"ChangedKeyIsRefused", Maker::SelfSigned, Fields({"127.0.0.1"}), Pin::Other, false,
     kCertChangedKey, false, "the server's key changed"},
    {"ChangedKeyOverStlsIsRefused", Maker::SelfSigned, Fields({"127.0.0.1"}), Pin::Other, true,
     kCertChangedKey, false, "the server's key changed"},
    // A CA's word does not overrule the user's: pinned is pinned.
    {"ChangedKeyIsRefusedEvenWhenACaVouches", Maker::TrustedCa, Fields({"127.0.0.1"}), Pin::Other,
     false, kCertChangedKey, false, "the server's key changed"},
};

class PinnedCertificate : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinnedCertificate, ReplacesTheCaAndNothingElse)
{
    const PinCase& c = GetParam();
    TrustedCa trusted;
    TestCa stranger("Somebody Else's CA");
    const Identity identity = c.maker == Maker::SelfSigned   ? SelfSigned(c.certificate)
                              : c.maker == Maker::StrangerCa ? stranger.Issue(c.certificate)
                                                             : trusted.Ca().Issue(c.certificate);
    const std::string own = Sha256OfPem(identity.certificatePem);
    const std::string other = Sha256OfPem(SelfSigned(c.certificate).certificatePem);
    std::vector<Step> script;
    if (c.stls)
        script = {Send("+OK ready\r\n"), Expect("CAPA\r\n"),           Send("+OK\r\nSTLS\r\n.\r\n"),
                  Expect("STLS\r\n"),    Send("+OK Begin TLS\r\n"),    StartTls(),
                  Expect("CAPA\r\n"),    Send("+OK\r\nUSER\r\n.\r\n"), Expect("USER joe\r\n"),
                  Send("+OK\r\n"),       Expect("PASS secret\r\n"),    Send("+OK\r\n"),
                  Expect("STAT\r\n"),    Send("+OK 0 0\r\n"),          WaitForClose()};
    else
        script = LoginDialogue("+OK 0 0\r\n", "secret") + std::vector<Step>{WaitForClose()};
    TlsScriptedServer server(identity, script);
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    pop.ImplicitTls = !c.stls;
    pop.TlsMode = c.stls ? ovrilo::TlsMode::Stls : ovrilo::TlsMode::AsHostSays;
    pop.TlsFingerprint = c.pin == Pin::Own ? own : c.pin == Pin::Other ? other : "";
    pop.UserID = "joe";
    pop.Password = "secret";
    pop.TimeOut = 10000;
    std::optional<PeerCertificate> refused;
    std::string message;
    try {
        pop.Connect();
    } catch (const ECertificateRejected& e) {
        refused = e.Certificate();
        message = e.Message();
    } catch (const std::exception& e) {
        FAIL() << ErrorOf([&] { throw; });
    }
    if (c.problems == 0) {
        ASSERT_FALSE(refused) << message;
        EXPECT_TRUE(pop.Connected());
        pop.Abort();
        ASSERT_TRUE(server.WaitDone(5s));
        EXPECT_TRUE(server.Mismatches().empty());
        return;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(message.rfind(std::string("TLS Certificate Rejected: ") + c.reason, 0), 0u)
        << message;
    EXPECT_EQ(refused->problems, c.problems);
    EXPECT_EQ(refused->Trustable(), c.trustable);
    EXPECT_EQ(refused->sha256, own);
    EXPECT_EQ(refused->pinnedSha256, pop.TlsFingerprint);
    EXPECT_EQ(refused->subject, "CN = Ovrilo test server");
    EXPECT_EQ(refused->issuer, c.maker == Maker::SelfSigned   ? "CN = Ovrilo test server"
                               : c.maker == Maker::StrangerCa ? "CN = Somebody Else's CA"
                                                              : "CN = Ovrilo Test CA");
    std::vector<std::string> names;
    for (const std::string& dns : c.certificate.dnsNames) names.push_back("DNS:" + dns);
    for (const std::string& ip : c.certificate.ips) names.push_back("IP:" + ip);
    EXPECT_EQ(refused->names, names);
    EXPECT_EQ(refused->notAfter.size(), std::string("2025-06-01 12:00:00 UTC").size());
    if (c.problems == kCertChangedKey) {
        // Both fingerprints, so the user can compare them with what the server's owner says.
        EXPECT_NE(message.find(ovrilo::FingerprintText(own)), std::string::npos) << message;
        EXPECT_NE(message.find(ovrilo::FingerprintText(other)), std::string::npos) << message;
    }
    EXPECT_FALSE(pop.Connected());
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_FALSE(server.HandshakeCompleted());
    // Nothing of the login went out.
    EXPECT_EQ(server.Received(), c.stls ? "CAPA\r\nSTLS\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P(, PinnedCertificate, ::testing::ValuesIn(kPinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsConnect, PlainServerOnTheTlsPortFailsAndTheNextAttemptWorks)
{
    TrustedCa trusted;
    ScriptedServer plain({Send("+OK plain POP3 here\r\n"), WaitForClose()});
    TlsScriptedServer tls(trusted.Loopback(), {Send("+OK tls\r\n"), WaitForClose()});
    TPowersock sock;
    AimAtTls(sock, plain.Port());
    sock.TimeOut = 5000;
    const std::string error = ErrorOf([&] { sock.Connect(); });
    EXPECT_EQ(error.rfind("ESockError: TLS Handshake Failed: ", 0), 0u) << error;
    EXPECT_FALSE(sock.Connected());
    ASSERT_TRUE(plain.WaitDone(5s));
    // The client hello and nothing of the session.
    EXPECT_EQ(plain.Received().substr(0, 1), "\x16");
    EXPECT_EQ(plain.Received().find("USER"), std::string::npos);

    sock.Port = tls.Port();
    sock.Connect();
    EXPECT_TRUE(sock.Connected());
    EXPECT_EQ(sock.ReadLn(), "+OK tls\r\n");
}

TEST(TlsConnect, PlainConnectionIsUnchangedWhenTlsIsOff)
{
    ScriptedServer plain(
        {Send("+OK plain\r\n"), Expect("NOOP\r\n"), Send("+OK\r\n"), WaitForClose()});
    TPowersock sock;
    sock.Host = "127.0.0.1";
    sock.Port = plain.Port();
    sock.Connect();
    EXPECT_EQ(sock.TlsDescription(), "");
    EXPECT_EQ(sock.ReadLn(), "+OK plain\r\n");
    EXPECT_EQ(sock.Transaction("NOOP"), "+OK\r\n");
}

// ---------------------------------------------------------------------------------------
// Waiting during the handshake: the time-out, a cancel and the destruction still end it

class HandshakeWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        sock = new TPowersock;
        sock->Host = "127.0.0.1";
        sock->Port = silent.Port();
        sock->ImplicitTls = true;
        sock->OnConnectionFailed = [this](QObject*) { ++failed; };
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(10);
    }
    void TearDown() override { delete sock; }

    // Runs `action` once the connection is made and the client waits for the server's
    // side of the handshake, which the client reports as it starts it.
    void WhenHandshaking(std::function<void()> action)
    {
        sock->ReportLevel = 8;
        sock->OnStatus = [this](QObject*, const std::string& status) {
            if (status == "TLS Handshake") handshaking = true;
        };
        When(
            &scope, "the handshake to start", [this] { return handshaking; }, std::move(action));
    }

    TrustedCa trusted;
    SilentPort silent;  // takes the connection, never answers the client hello
    QObject scope;
    QPointer<TPowersock> sock;
    QTimer ticker;
    int ticks = 0;
    int failed = 0;
    bool handshaking = false;
};

TEST_F(HandshakeWait, TimeOutEndsItAndEventsKeepComing)
{
    sock->TimeOut = 200;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ErrorOf([&] { sock->Connect(); }), "ESockError: Connection Timed out");
    EXPECT_GE(t.elapsed(), 190);
    EXPECT_GE(ticks, 5);
    EXPECT_FALSE(sock->Connected());
    EXPECT_EQ(failed, 1);
}

TEST_F(HandshakeWait, CancelFromAHandlerEndsIt)
{
    // The server never answers: only the cancel or, should the cancel be lost, the
    // time-out ends the wait, and each says which it was.
    sock->TimeOut = kWhenBoundMs;
    WhenHandshaking([&] { sock->Cancel(); });
    EXPECT_EQ(ErrorOf([&] { sock->Connect(); }), "ESockError: Connection Canceled");
    EXPECT_FALSE(sock->Connected());
}

TEST_F(HandshakeWait, DestructionByAHandlerEndsIt)
{
    WhenHandshaking([&] { delete sock.data(); });
    EXPECT_EQ(ErrorOf([&] { sock->Connect(); }), "EAbortError: Connection Canceled");
    EXPECT_TRUE(sock.isNull());
}

// ---------------------------------------------------------------------------------------
// Lines over TLS: records and lines do not line up, and nothing past a line's LF is lost

const ReadCase kReadCases[] = {
    {"two_lines_in_one_record",
     {Send("+OK one\r\n+OK two\r\n"), WaitForClose()},
     {"+OK one\r\n", "+OK two\r\n"},
     true},
    {"many_lines_in_one_record",
     {Send("a\r\nb\r\nc\r\nd\r\n"), WaitForClose()},
     {"a\r\n", "b\r\n", "c\r\n", "d\r\n"},
     true},
    {"one_record_per_byte",
     {SendBytewise("+OK split\r\n"), WaitForClose()},
     {"+OK split\r\n"},
     true},
    {"line_and_a_half_then_the_rest",
     {Send("+OK a\r\n+OK b"), Stall(50ms), Send("c\r\n"), WaitForClose()},
     {"+OK a\r\n", "+OK bc\r\n"},
     true},
    {"close_mid_line_drops_the_part", {Send("+OK unfinish"), Close()}, {""}, false},
    {"close_after_a_line", {Send("+OK last\r\n"), Close()}, {"+OK last\r\n", ""}, false},
    {"longest_line_fits", {Send(kLongestLine), WaitForClose()}, {kLongestLine}, true},
    {"longer_line_is_refused_and_dropped",
     {Send(kLongLine), WaitForClose()},
     {"ESockError: Line too long"},
     false},
};

class TlsReadLnTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TlsReadLnTest, ReturnsEachLineWithItsLineEnd)
{
    const auto& c = GetParam();
    TrustedCa trusted;
    TlsScriptedServer server(trusted.Loopback(), c.script);
    TPowersock sock;
    AimAtTls(sock, server.Port());
    // A line lost inside a record would leave the next read waiting: it times out then.
    sock.TimeOut = 5000;
    sock.Connect();
    ExpectLines(sock, c);
}

INSTANTIATE_TEST_SUITE_P(Dialogues, TlsReadLnTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsLines, SecondLineOfARecordIsThereWithoutWaiting)
{
    TrustedCa trusted;
    TlsScriptedServer server(trusted.Loopback(), {Send("+OK one\r\n+OK two\r\n"), WaitForClose()});
    TPowersock sock;
    AimAtTls(sock, server.Port());
    sock.Connect();
    EXPECT_EQ(sock.ReadLn(), "+OK one\r\n");
    // Held decrypted, not in the socket: the idle watch must not take it for a close.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sock.Connected());
    EXPECT_TRUE(sock.DataAvailable());
    // Any wait would never end: the server says nothing more.
    sock.TimeOut = 1000;
    EXPECT_EQ(sock.ReadLn(), "+OK two\r\n");
}

// A line connection that has not let the event loop run for a while gives it one turn
// before the next line, even with lines waiting; the wait for that turn must not be a
// wait on the socket when the line is already held decrypted.
TEST(TlsLines, HeldLineIsReadWhenTheEventLoopsTurnIsDue)
{
    TrustedCa trusted;
    TlsScriptedServer server(trusted.Loopback(), {Send("+OK one\r\n+OK two\r\n"), WaitForClose()});
    TPowersock sock;
    AimAtTls(sock, server.Port());
    sock.Connect();
    EXPECT_EQ(sock.ReadLn(), "+OK one\r\n");
    std::this_thread::sleep_for(50ms);  // busy elsewhere: no turn of the event loop
    sock.TimeOut = 1000;                // the server says nothing more
    EXPECT_EQ(sock.ReadLn(), "+OK two\r\n");
}

TEST(TlsLines, RecordThatArrivedWhileIdleIsReadWithoutWaiting)
{
    TrustedCa trusted;
    TlsScriptedServer server(
        trusted.Loopback(),
        {Stall(30ms), Send("+OK idle one\r\n+OK idle two\r\n"), WaitForClose()});
    TPowersock sock;
    AimAtTls(sock, server.Port());
    sock.Connect();
    // The idle watch sees the record first and takes a byte of it: the rest stays inside
    // TLS, where no socket notification will ever report it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return sock.DataAvailable(); }));
    QCoreApplication::processEvents();
    sock.TimeOut = 1000;
    EXPECT_EQ(sock.ReadLn(), "+OK idle one\r\n");
    EXPECT_EQ(sock.ReadLn(), "+OK idle two\r\n");
}

TEST(TlsLines, TimeOutInASessionDropsItWithoutQuit)
{
    TrustedCa trusted;
    TlsScriptedServer server(trusted.Loopback(),
                             {Send("+OK ready\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"),
                              Expect("PASS secret\r\n"), Send("+OK\r\n"), Expect("STAT\r\n"),
                              Send("+OK 1 100\r\n"), Expect("TOP 1 0\r\n"), WaitForClose()});
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    pop.ImplicitTls = true;
    pop.UserID = "joe";
    pop.Password = "secret";
    pop.TimeOut = 300;
    pop.Connect();
    EXPECT_EQ(ErrorOf([&] { pop.GetSummary(1); }), "EAbortError: Socket readln aborted");
    EXPECT_FALSE(pop.Connected());
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), "USER joe\r\nPASS secret\r\nSTAT\r\nTOP 1 0\r\n");
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(TlsLines, TransactionSendsTheCommandEncrypted)
{
    TrustedCa trusted;
    TlsScriptedServer server(trusted.Loopback(),
                             {Expect("STAT\r\n"), Send("+OK 2 320\r\n"), WaitForClose()});
    auto* sock = new TPowersock;
    sock->Host = "127.0.0.1";
    sock->Port = server.Port();
    sock->ImplicitTls = true;
    sock->TimeOut = 5000;
    sock->Connect();
    EXPECT_EQ(sock->Transaction("STAT"), "+OK 2 320\r\n");
    delete sock;
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), "STAT\r\n");
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(TlsLines, PeerCloseWhileIdleClosesTheEndpointOnceEventsRun)
{
    TrustedCa trusted;
    TlsScriptedServer server(trusted.Loopback(), {Stall(50ms), Close()});
    TPowersock sock;
    AimAtTls(sock, server.Port());
    sock.Connect();
    int disconnects = 0;
    sock.OnDisconnect = [&](QObject*) { ++disconnects; };
    EXPECT_TRUE(ProcessEventsUntil([&] { return !sock.Connected(); }));
    EXPECT_EQ(disconnects, 1);
}

}  // namespace
