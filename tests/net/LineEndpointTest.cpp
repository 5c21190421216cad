// SPDX-License-Identifier: GPL-3.0-or-later
// The endpoint of the line connection on its own, against the scripted loopback server:
// connecting and what a failed attempt leaves, lines both ways, the peer's close and
// reset, cancel and time-out of a read, the error number it keeps, and closing.

#include <gtest/gtest.h>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "net/LineEndpoint.h"
#include "net/LineWaits.h"
#include "tests/net/NetTesting.h"

using namespace std::chrono_literals;
using ovrilo::net::LineEndpoint;
using ovrilo::net::LineWaits;
using namespace ovrilo::test;

namespace {

// Puts an endpoint together with its waits, without the component that normally owns them, and
// counts the events it tells. The handlers read the fixture's fields when they are called and not
// when they are made, so a test can change the time-out, the target or the invalid-host answer
// after SetUp.
class Endpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        LineWaits::Handlers handlers;
        handlers.timeOutMs = [this] { return timeOutMs; };
        // As the connection does: the time-out is noted and ends the wait as a cancel.
        handlers.timedOut = [this] {
            // The wait itself sees only a cancel, and the read ends with the same error either
            // way. The mark is what lets a caller tell a time-out from a cancel afterwards.
            waits->StopTimer();
            waits->MarkTimedOut();
            waits->RequestCancel();
        };
        waits = std::make_unique<LineWaits>(std::move(handlers));
        LineEndpoint::Events events;
        events.connected = [this] { ++connects; };
        events.connectionFailed = [this] { ++failures; };
        events.disconnected = [this] { ++disconnects; };
        // Calling an empty std::function would throw, so a test without a handler answers false:
        // the host was not repaired.
        events.invalidHost = [this] { return invalidHost ? invalidHost() : false; };
        endpoint = std::make_unique<LineEndpoint>(*waits, std::move(events));
        // Makes the first socket. Open() is true from here on, while Connected() stays false until
        // a Connect succeeds: the two are separate states.
        endpoint->OpenFirst();
        ASSERT_TRUE(endpoint->Open());
    }

    // The target as a handler may have changed it: read at each step.
    std::function<LineEndpoint::Target()> Target()
    {
        return [this] { return target; };
    }
    void ConnectTo(const ScriptedServer& server)
    {
        // The server's port is known only once it is running; until then the target holds port 0.
        target.port = server.Port();
        endpoint->Connect(Target());
        ASSERT_TRUE(endpoint->Connected());
    }

    QObject scope;
    // Long enough for a normal exchange, yet a read that hangs still ends and fails its test.
    int timeOutMs = 10000;
    // Declared first, gone last: the endpoint waits through them to its end.
    std::unique_ptr<LineWaits> waits;
    std::unique_ptr<LineEndpoint> endpoint;
    LineEndpoint::Target target{"127.0.0.1", 0, false, {}, {}};
    std::function<bool()> invalidHost;
    int connects = 0;
    int failures = 0;
    int disconnects = 0;
};

// A connect that fails, what it raises, and the error number it leaves (-1: any).
struct FailedConnect {
    const char* name;
    // Changes the fixture's target in place to make the connect fail. It is handed a port that
    // refuses connections, which is known only at run time.
    std::function<void(LineEndpoint::Target&, int refusingPort)> aim;
    std::string error;
    int lastError;
    // How often connectionFailed must fire. It is 1 only where the peer was actually tried; a bad
    // local address or a host without an address ends the attempt earlier and is not told.
    int failuresTold;
};

// Lets the test framework print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const FailedConnect& c)
{
    return out << c.name;
}

// Endpoint is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in the test base class a second time.
class ConnectFails : public Endpoint, public ::testing::WithParamInterface<FailedConnect> {};

// Checks the failure and then, on the same endpoint, that a normal connection still works: a
// failed attempt must leave an open, unconnected socket behind.
TEST_P(ConnectFails, LeavingAFreshSocketForTheNextAttempt)
{
    const FailedConnect& c = GetParam();
    RefusingPort refusing;
    c.aim(target, refusing.Port());
    EXPECT_EQ(ErrorOf([&] { endpoint->Connect(Target()); }), c.error);
    if (c.lastError >= 0) {
        EXPECT_EQ(endpoint->LastError(), c.lastError);
    }
    EXPECT_EQ(failures, c.failuresTold);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(endpoint->Connected());
    EXPECT_TRUE(endpoint->Open());

    ScriptedServer server({Send("+OK here\r\n"), WaitForClose()});
    // Replaces the whole target and not just the port, since the case may have left a bad host or
    // local address in it that would make this connect fail too.
    target = LineEndpoint::Target{"127.0.0.1", server.Port(), false, {}, {}};
    endpoint->Connect(Target());
    EXPECT_TRUE(endpoint->Connected());
    EXPECT_EQ(endpoint->ReadLine("read aborted"), "+OK here\r\n");
}

const FailedConnect kFailedConnects[] = {
    {"refused", [](auto& t, int port) { t.port = port; }, "ESockError: Connection Failed", 10061,
     1},
    {"bad_local_address",
     [](auto& t, int port) {
         t.port = port;
         t.bindAddress = "not an address";
     },
     "ESockError: Bad local address", 0, 0},
    {"host_without_address",
     [](auto& t, int port) {
         t.host = "no-such-host.invalid";
         t.port = port;
     },
     "ESockError: Null Remote Address", -1, 0},
};

INSTANTIATE_TEST_SUITE_P(Attempts, ConnectFails, ::testing::ValuesIn(kFailedConnects),
                         [](const auto& info) { return std::string(info.param.name); });

// Connect receives a function and not a fixed target, and so sees the host the handler has put in.
// Two tries lead to a single connected event.
TEST_F(Endpoint, HostChangedByTheInvalidHostHandlerIsTheOneRetried)
{
    ScriptedServer server({Send("+OK here\r\n"), WaitForClose()});
    int asked = 0;
    invalidHost = [&] {
        ++asked;
        target.host = "127.0.0.1";
        return true;
    };
    target.host = "no-such-host.invalid";
    ConnectTo(server);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(connects, 1);
}

TEST_F(Endpoint, SecondConnectWhileConnectedIsRefused)
{
    ScriptedServer server({WaitForClose()});
    ConnectTo(server);
    EXPECT_EQ(ErrorOf([&] { endpoint->Connect(Target()); }), "ESockError: Already connected");
    EXPECT_TRUE(endpoint->Connected());
}

TEST_F(Endpoint, LinesGoBothWays)
{
    // The last two lines leave in one send, so the second is already waiting after the first has
    // been read; DataAvailable is checked at that point.
    ScriptedServer server(
        {Send("+OK hi\r\n"), Expect("NOOP\r\n"), Send("+OK\r\n+OK two\r\n"), WaitForClose()});
    ConnectTo(server);
    EXPECT_EQ(endpoint->ReadLine("read aborted"), "+OK hi\r\n");
    // The length is passed separately and includes the line end: 4 + 2 = 6.
    endpoint->Send("NOOP\r\n", 6, "send aborted");
    EXPECT_EQ(endpoint->ReadLine("read aborted"), "+OK\r\n");
    EXPECT_TRUE(endpoint->DataAvailable());
    EXPECT_EQ(endpoint->ReadLine("read aborted"), "+OK two\r\n");
    endpoint->Close();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Mismatches().size(), 0u);
}

TEST_F(Endpoint, PeersCloseEndsTheConnectionOnce)
{
    ScriptedServer server({Send("+OK bye\r\n"), Close()});
    ConnectTo(server);
    EXPECT_EQ(endpoint->ReadLine("read aborted"), "+OK bye\r\n");
    // The close gives an empty result and no exception. A real line is never empty, as it keeps
    // its line end, so the two can't be confused.
    EXPECT_EQ(endpoint->ReadLine("read aborted"), "");
    EXPECT_FALSE(endpoint->Connected());
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(endpoint->Open());  // ready for the next Connect
}

// The four bytes that came before the reset are not returned as a line. The number stays readable
// after the exception and can be turned into the same text again.
TEST_F(Endpoint, PeersResetRaisesItsSocketErrorAndKeepsItsNumber)
{
    ScriptedServer server({Send("+OK "), Stall(30ms), Reset()});
    ConnectTo(server);
    EXPECT_EQ(ErrorOf([&] { endpoint->ReadLine("read aborted"); }),
              "ESockError: 10054:Connection reset by peer");
    EXPECT_EQ(endpoint->LastError(), 10054);
    EXPECT_EQ(endpoint->ErrorText(endpoint->LastError()), "10054:Connection reset by peer");
}

// Other than a cancel or a time-out, an overlong line costs the connection, and the disconnect is
// told once.
TEST_F(Endpoint, LineTooLongClosesTheConnection)
{
    ScriptedServer server({Send(kLongLine), WaitForClose()});
    ConnectTo(server);
    EXPECT_EQ(ErrorOf([&] { endpoint->ReadLine("read aborted"); }), "ESockError: Line too long");
    EXPECT_FALSE(endpoint->Connected());
    EXPECT_EQ(disconnects, 1);
}

TEST_F(Endpoint, CancelEndsAReadWithTheCallersTextAndKeepsTheConnection)
{
    ScriptedServer server({WaitForClose()});
    ConnectTo(server);
    AtFirstTurn(&scope, [&] { waits->RequestCancel(); });
    EXPECT_EQ(ErrorOf([&] { endpoint->ReadLine("read aborted"); }), "EAbortError: read aborted");
    EXPECT_FALSE(waits->CancelRequested());  // taken by the read it ended
    EXPECT_TRUE(endpoint->Connected());
    EXPECT_FALSE(waits->TimedOut());
}

TEST_F(Endpoint, TimeOutEndsAReadAsACancel)
{
    ScriptedServer server({WaitForClose()});
    ConnectTo(server);
    // Lowered only after connecting, so the short time applies to the read alone.
    timeOutMs = 30;
    EXPECT_EQ(ErrorOf([&] { endpoint->ReadLine("read aborted"); }), "EAbortError: read aborted");
    EXPECT_TRUE(waits->TimedOut());
    EXPECT_TRUE(endpoint->Connected());
}

TEST_F(Endpoint, TlsHandshakeCutByTheServersResetFailsWithTheSocketsError)
{
    // The server takes the connection, lets the client's first handshake bytes come, and
    // resets: the handshake fails in the socket, not in TLS.
    ScriptedServer server({Stall(50ms), Reset()});
    target.port = server.Port();
    // With this set, Connect includes the TLS handshake. The TCP connection comes up, but the
    // connected event must wait for the handshake, so here only the failure is told.
    target.implicitTls = true;
    EXPECT_EQ(ErrorOf([&] { endpoint->Connect(Target()); }),
              "ESockError: TLS Handshake Failed: 10054:Connection reset by peer");
    EXPECT_EQ(endpoint->LastError(), 10054);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(endpoint->Connected());
    EXPECT_TRUE(endpoint->Open());
}

TEST_F(Endpoint, TlsUpgradeRefusesPlaintextAlreadyWaitingAndCloses)
{
    // Both lines leave in one send, so the second is already there when the upgrade starts. It
    // came unencrypted, and reading it after the handshake would make it look like part of the
    // protected session.
    ScriptedServer server({Send("+OK begin TLS\r\n+OK injected\r\n"), WaitForClose()});
    ConnectTo(server);
    EXPECT_EQ(endpoint->ReadLine("read aborted"), "+OK begin TLS\r\n");
    EXPECT_EQ(ErrorOf([&] { endpoint->UpgradeToTls("127.0.0.1", {}); }),
              "ESockError: Plaintext after the TLS go-ahead");
    EXPECT_FALSE(endpoint->Connected());
    EXPECT_EQ(disconnects, 1);
}

// The socket is open here but not connected, which isn't enough for a handshake.
TEST_F(Endpoint, TlsUpgradeNeedsAConnection)
{
    EXPECT_EQ(ErrorOf([&] { endpoint->UpgradeToTls("127.0.0.1", {}); }),
              "ESockError: Not Connected");
}

TEST_F(Endpoint, RetiredEndpointClosesWithoutAWordOrAFreshSocket)
{
    ScriptedServer server({WaitForClose()});
    ConnectTo(server);
    // Must come before Close. An ordinary close tells the disconnect and opens a fresh socket for
    // the next Connect; after Retire neither happens, though the server still sees the connection
    // end.
    endpoint->Retire();
    endpoint->Close();
    EXPECT_FALSE(endpoint->Connected());
    EXPECT_FALSE(endpoint->Open());
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(server.WaitDone(5s));
}

}  // namespace
