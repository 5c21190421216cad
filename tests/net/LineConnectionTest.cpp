// SPDX-License-Identifier: GPL-3.0-or-later
// TPowersock against the scripted loopback server: line reading, sending, connecting,
// waits that are cancelled, time out, outlive their component or the application.

#include <gtest/gtest.h>
#include <QPointer>
#include <cerrno>
#include <memory>

#include "net/PosixSocket.h"
#include "net/Psock.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------------------
// NthWord

struct NthWordCase {
    // Becomes the last part of the generated test's name, so it has to be unique in the table and
    // made of letters, digits and underscores only.
    const char* name;
    std::string text;
    // Counted from 1. Zero, negative numbers and numbers past the last field are legal input and
    // give the empty string.
    int n;
    std::string expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const NthWordCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each single delimiter ends a field, so "a  b" with two spaces has three: "a", "" and "b". The
// last field runs to the end of the text, which is why the third word of "+OK 2 320\r\n" is
// "320\r\n" with its line end. An empty field and a missing one give the same result, so a caller
// can't tell them apart.
const NthWordCase kNthWordCases[] = {
    {"first_field", "+OK 2 320\r\n", 1, "+OK"},
    {"middle_field", "+OK 2 320\r\n", 2, "2"},
    {"last_field_keeps_line_end", "+OK 2 320\r\n", 3, "320\r\n"},
    {"beyond_last_field", "+OK 2 320\r\n", 4, ""},
    {"double_delimiter_makes_empty_field", "a  b", 2, ""},
    {"field_after_empty_one", "a  b", 3, "b"},
    {"empty_text", "", 1, ""},
    {"n_zero", "a b", 0, ""},
    {"n_negative", "a b", -1, ""},
    {"no_delimiter_whole_text", "+OK\r\n", 1, "+OK\r\n"},
    {"trailing_delimiter_empty_last", "a ", 2, ""},
};

class NthWordTest : public ::testing::TestWithParam<NthWordCase> {};

// One test for each row. The delimiter is a space throughout, so the table says nothing about
// other delimiters.
TEST_P(NthWordTest, GivesTheField)
{
    const auto& c = GetParam();
    EXPECT_EQ(NthWord(c.text, ' ', c.n), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, NthWordTest, ::testing::ValuesIn(kNthWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Error numbers and texts

struct ErrnoCase {
    const char* name;
    // Given by its errno name, because the values differ between systems; the component's own
    // numbers in the expected text do not.
    int native;
    std::string text;  // what the component shows for it
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ErrnoCase& c, std::ostream* os)
{
    *os << c.name;
}

// Mapped errors turn into the 10000-based numbers of the component's table. An errno without a row
// is moved up by 20000 instead: 61 becomes 20061. With 10000 it would become 10061 and be shown as
// the refused connection of the first row.
const ErrnoCase kErrnoCases[] = {
    {"refused", ECONNREFUSED, "10061:Connection refused"},
    {"not_connected", ENOTCONN, "10057:Socket is not connected"},
    {"reset", ECONNRESET, "10054:Connection reset by peer"},
    {"timed_out", ETIMEDOUT, "10060:Connection timed out"},
    {"would_block", EAGAIN, "10035:Operation would block"},
    {"unreachable", ENETUNREACH, "10051:Network is unreachable"},
    {"broken_pipe", EPIPE, "10058:Can't send after socket shutdown"},
    {"too_many_files", EMFILE, "10024:Too many open files"},
    // Linux's ENODATA is 61, the BSD number of "refused": it must not turn into that.
    {"unmapped_never_aliases_a_row", ENODATA, "Unknown Error No. 20061"},
};

class ErrorTextTest : public ::testing::TestWithParam<ErrnoCase> {};

// Goes through both steps, from errno to the component's number and from that to its text. The
// component needs no connection for this.
TEST_P(ErrorTextTest, NativeErrorGetsItsText)
{
    const auto& c = GetParam();
    TPowersock sock;
    EXPECT_EQ(sock.SocketErrorStr(ovrilo::net::SocketErrorFromErrno(c.native)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Errno, ErrorTextTest, ::testing::ValuesIn(kErrnoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Zero means no error and gives an empty text. The lookup goes by entry and not by range: 10000
// lies right beside known numbers and is still reported as unknown, with the number kept in the
// text.
TEST(ErrorText, TableLookupAndUnknownNumbers)
{
    TPowersock sock;
    EXPECT_EQ(sock.SocketErrorStr(0), "");
    EXPECT_EQ(sock.SocketErrorStr(10004), "10004:Interrupted system call");
    EXPECT_EQ(sock.SocketErrorStr(11001), "11001:Host not found");
    EXPECT_EQ(sock.SocketErrorStr(11004), "11004:Valid name, no data record of requested type");
    EXPECT_EQ(sock.SocketErrorStr(10000), "Unknown Error No. 10000");
    EXPECT_EQ(sock.SocketErrorStr(12345), "Unknown Error No. 12345");
}

// ---------------------------------------------------------------------------------------
// Reading lines: one dialogue per case, ReadLn called until the expected results run out.

const ReadCase kReadCases[] = {
    {"second_line_waits_for_next_read",
     {Send("+OK one\r\n+OK two\r\n"), WaitForClose()},
     {"+OK one\r\n", "+OK two\r\n"},
     true},
    {"single_bytes_make_one_line",
     {SendBytewise("+OK split\r\n"), WaitForClose()},
     {"+OK split\r\n"},
     true},
    {"pieces_arrive_with_pauses",
     {Send("+OK "), Stall(50ms), Send("in "), Stall(50ms), Send("pieces\r\n"), WaitForClose()},
     {"+OK in pieces\r\n"},
     true},
    {"bare_lf_ends_a_line",
     {Send("first\nsecond\r\n"), WaitForClose()},
     {"first\n", "second\r\n"},
     true},
    {"cr_alone_is_an_ordinary_byte", {Send("a\rb\r\n"), WaitForClose()}, {"a\rb\r\n"}, true},
    {"close_mid_line_drops_the_part", {Send("+OK unfinish"), Close()}, {""}, false},
    {"close_after_a_line", {Send("+OK last\r\n"), Close()}, {"+OK last\r\n", ""}, false},
    {"reset_raises_its_socket_error",
     {Send("+OK "), Stall(30ms), Reset()},
     {"ESockError: 10054:Connection reset by peer"},
     true},
    {"longest_line_fits", {Send(kLongestLine), WaitForClose()}, {kLongestLine}, true},
    {"longer_line_is_refused_and_dropped",
     {Send(kLongLine), WaitForClose()},
     {"ESockError: Line too long"},
     false},
};

class ReadLnTest : public ::testing::TestWithParam<ReadCase> {};

// The server is declared before the socket and so destroyed after it. The socket's close is what
// lets a script ending in WaitForClose() run to its end.
TEST_P(ReadLnTest, ReturnsEachLineWithItsLineEnd)
{
    const auto& c = GetParam();
    ScriptedServer server(c.script);
    TPowersock sock;
    sock.Host = "127.0.0.1";
    sock.Port = server.Port();
    sock.TimeOut = 5000;  // a hang fails the test instead of blocking the run
    sock.Connect();
    ExpectLines(sock, c);
}

INSTANTIATE_TEST_SUITE_P(Dialogues, ReadLnTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A connected component and its server, for the single tests below.

class Connection : public ::testing::Test {
protected:
    // Starts the server first, since its port is known only then. TimeOut keeps the component's
    // default; a test that needs a short one sets it after Open, so that connecting is not cut
    // short by it.
    void Open(std::vector<Step> script)
    {
        server = std::make_unique<ScriptedServer>(std::move(script));
        sock = new TPowersock;
        sock->Host = "127.0.0.1";
        sock->Port = server->Port();
        sock->Connect();
        ASSERT_TRUE(sock->Connected());
    }
    // Runs before the members are destroyed, so the client closes while the server is still there
    // to see it. If the test or a handler has already deleted the component, the pointer is null
    // and the delete does nothing.
    void TearDown() override { delete sock; }

    QObject scope;  // timers of a test die with it
    std::unique_ptr<ScriptedServer> server;
    // Turns null by itself when the component is destroyed. The tests rely on this to see a
    // deletion made inside a wait, and TearDown to avoid a second delete.
    QPointer<TPowersock> sock;
};

// Transaction adds the CR LF to the command itself, and hands back the reply with its line end
// still on it.
TEST_F(Connection, TransactionSendsTheCommandAndReturnsTheReply)
{
    Open({Expect("STAT\r\n"), Send("+OK 2 320\r\n"), WaitForClose()});
    EXPECT_EQ(sock->Transaction("STAT"), "+OK 2 320\r\n");
    // The script's last step waits for the client to close, so the component has to go before
    // WaitDone; otherwise the five seconds would run out. What the server received is compared
    // after it has finished.
    delete sock;
    ASSERT_TRUE(server->WaitDone(5s));
    EXPECT_EQ(server->Received(), "STAT\r\n");
    EXPECT_TRUE(server->Mismatches().empty());
}

// The limit is 65,535 bytes on the wire and counts the CR LF that Writeln adds: 65,534 + 2 =
// 65,536 is refused, 65,533 + 2 = 65,535 is sent. The server's record at the end shows that the
// two refused texts put no bytes on the connection.
TEST_F(Connection, WriteSendsUpToTheFirstNulAndRefusesTooLongTextsBeforeSending)
{
    Open({WaitForClose()});
    EXPECT_EQ(ErrorOf([&] { sock->Write(std::string(65536, 'a')); }),
              "ESockError: Text too long to send");
    EXPECT_EQ(ErrorOf([&] { sock->Writeln(std::string(65534, 'b')); }),
              "ESockError: Text too long to send");
    // The length 5 is needed: built from the literal alone, the string would itself stop at the
    // NUL and there would be nothing for Write to cut. Only "ab" goes out, without a line end, so
    // the next text follows it directly.
    sock->Write(std::string("ab\0cd", 5));
    sock->Writeln(std::string(65533, 'c'));  // 65,535 bytes with CR LF: still fits
    EXPECT_TRUE(sock->Connected());
    delete sock;
    ASSERT_TRUE(server->WaitDone(5s));
    EXPECT_EQ(server->Received(), "ab" + std::string(65533, 'c') + "\r\n");
}

TEST_F(Connection, ReportLevelOneReportsExactlyTheReplyLines)
{
    Open({Expect("NOOP\r\n"), Send("+OK fine\r\n"), Expect("NOOP\r\n"), Send("-ERR no\r\n"),
          WaitForClose()});
    std::vector<std::string> reported;
    sock->OnStatus = [&](QObject* sender, const std::string& text) {
        EXPECT_EQ(sender, sock.data());
        reported.push_back(text);
    };
    // Sent while ReportLevel still has its default. Its reply "+OK fine" must be missing from the
    // list, which shows that the level and not the handler alone decides what is reported.
    sock->Transaction("NOOP");
    sock->ReportLevel = 1;
    sock->Transaction("NOOP");
    EXPECT_EQ(reported, std::vector<std::string>{"-ERR no\r\n"});
}

// The refusal must have no side effects: it isn't counted as a failed connection, and the old
// session still answers a command afterwards.
TEST_F(Connection, ConnectWhileConnectedLeavesTheSessionAlone)
{
    Open({Expect("NOOP\r\n"), Send("+OK still here\r\n"), WaitForClose()});
    int failed = 0;
    sock->OnConnectionFailed = [&](QObject*) { ++failed; };
    EXPECT_EQ(ErrorOf([&] { sock->Connect(); }), "ESockError: Already connected");
    EXPECT_TRUE(sock->Connected());
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(sock->Transaction("NOOP"), "+OK still here\r\n");
}

TEST_F(Connection, PeerCloseWhileIdleClosesTheEndpointOnceEventsRun)
{
    // No read is under way when the close arrives, so it is noticed only through the event loop,
    // which ProcessEventsUntil runs.
    Open({Stall(50ms), Close()});
    int disconnects = 0;
    sock->OnDisconnect = [&](QObject*) { ++disconnects; };
    EXPECT_TRUE(ProcessEventsUntil([&] { return !sock->Connected(); }));
    EXPECT_EQ(disconnects, 1);
    // The fresh endpoint is not connected: a read gives the empty result at once.
    EXPECT_EQ(sock->ReadLn(), "");
    // CertifyConnect, unlike ReadLn, raises when there is no connection. No OnConnectionRequired
    // handler is set here that could make one.
    EXPECT_EQ(ErrorOf([&] { sock->CertifyConnect(); }), "Exception: Not Connected");
}

TEST_F(Connection, WaitKeepsDeliveringEvents)
{
    // The ticker can fire only if ReadLn runs the event loop while it waits. In 300 ms a 10 ms
    // timer has time for about 30 ticks; asking for 10 leaves room for a busy machine.
    Open({Stall(300ms), Send("+OK late\r\n"), WaitForClose()});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    EXPECT_EQ(sock->ReadLn(), "+OK late\r\n");
    EXPECT_GE(ticks, 10);
}

// A line dripping in a byte at a time is read in the socket between turns of the event
// loop, never for the whole line in one go.
TEST_F(Connection, DrippingLineStillLetsEventsRun)
{
    // 4 + 300 + 2 = 306 bytes, one millisecond apart, take about 300 ms or more. The 5 ms ticker
    // could fire some 60 times in that; 10 are enough to show that events ran between the bytes.
    const std::string line = "+OK " + std::string(300, 'x') + "\r\n";
    Open({SendBytewise(line, 1ms), WaitForClose()});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    EXPECT_EQ(sock->ReadLn(), line);
    EXPECT_GE(ticks, 10);
}

TEST_F(Connection, TimeOutEndsTheReadWithAnAbort)
{
    Open({WaitForClose()});
    sock->TimeOut = 150;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ErrorOf([&] { sock->ReadLn(); }), "EAbortError: Socket readln aborted");
    // Slightly below the 150 ms of TimeOut, to allow for a timer that fires a little early.
    EXPECT_GE(t.elapsed(), 140);
    // The base component's abort only cancels: the connection stays.
    EXPECT_TRUE(sock->Connected());
}

TEST_F(Connection, CancelFromAHandlerEndsTheWaitAndIsConsumed)
{
    // The server answers only once the client has spoken after the cancel: the cancel,
    // not a reply, ended the first read, and it does not end the next one.
    Open({Expect("AGAIN\r\n"), Send("+OK after cancel\r\n"), WaitForClose()});
    // Has to be queued before ReadLn, which blocks this thread: the handler then runs in the event
    // loop turned by the read's own wait. The other tests that use AtFirstTurn depend on the same
    // order.
    AtFirstTurn(&scope, [&] { sock->Cancel(); });
    EXPECT_EQ(ErrorOf([&] { sock->ReadLn(); }), "EAbortError: Socket readln aborted");
    sock->Writeln("AGAIN");
    // A cancel that was left pending would end this read at once with an abort, instead of letting
    // it wait for the reply.
    EXPECT_EQ(sock->ReadLn(), "+OK after cancel\r\n");
}

// The component is destroyed while its own ReadLn is still on the call stack. The read must notice
// this and leave with the usual abort, without touching the object again.
TEST_F(Connection, DestructionByAHandlerEndsTheWait)
{
    Open({WaitForClose()});
    AtFirstTurn(&scope, [&] { delete sock.data(); });
    EXPECT_EQ(ErrorOf([&] { sock->ReadLn(); }), "EAbortError: Socket readln aborted");
    EXPECT_TRUE(sock.isNull());
    // The destructor closed the connection, or the server would still be waiting for it.
    ASSERT_TRUE(server->WaitDone(5s));
}

TEST_F(Connection, DeleteLaterDuringTheWaitEndsItToo)
{
    Open({WaitForClose()});
    AtFirstTurn(&scope, [&] { sock->deleteLater(); });
    EXPECT_EQ(ErrorOf([&] { sock->ReadLn(); }), "EAbortError: Socket readln aborted");
    // No further turn of the event loop lies between the error and this check, so the deferred
    // deletion has been carried out before ReadLn gave control back.
    EXPECT_TRUE(sock.isNull());
}

TEST_F(Connection, ApplicationQuitEndsTheWaitAndLaterWaitsDoNotBlock)
{
    Open({WaitForClose()});
    std::string first;
    std::string second;
    // quit() only acts on a running application loop: run the reads inside one.
    QTimer::singleShot(0, &scope, [&] {
        // Queued from inside the running loop, so quit() comes while the first read is waiting and
        // not before it.
        AtFirstTurn(&scope, [] { QCoreApplication::quit(); });
        first = ErrorOf([&] { sock->ReadLn(); });
        // Starts when the application is already quitting. It has to end at once with the same
        // abort; if it blocked, exec() below would not return.
        second = ErrorOf([&] { sock->ReadLn(); });
    });
    QCoreApplication::exec();
    EXPECT_EQ(first, "EAbortError: Socket readln aborted");
    EXPECT_EQ(second, "EAbortError: Socket readln aborted");
}

// ---------------------------------------------------------------------------------------
// Connecting

TEST(Connect, DottedAddressNeedsNoLookup)
{
    ScriptedServer server({WaitForClose()});
    TPowersock sock;
    int resolved = 0;
    int connected = 0;
    // Told only about lookups. An address in dotted form is used directly, so the count stays at
    // zero.
    sock.OnHostResolved = [&](QObject*) { ++resolved; };
    sock.OnConnect = [&](QObject* sender) {
        EXPECT_EQ(sender, &sock);
        // The state is already changed when the handler runs, so a handler may use the connection
        // right away.
        EXPECT_TRUE(sock.Connected());
        ++connected;
    };
    sock.Host = "127.0.0.1";
    sock.Port = server.Port();
    sock.Connect();
    EXPECT_TRUE(sock.Connected());
    EXPECT_EQ(resolved, 0);
    EXPECT_EQ(connected, 1);
}

// The counterpart of the dotted address: the same loopback server, but reached by a name, which
// makes OnHostResolved fire exactly once.
TEST(Connect, HostNameIsLookedUp)
{
    ScriptedServer server({WaitForClose()});
    TPowersock sock;
    int resolved = 0;
    sock.OnHostResolved = [&](QObject*) { ++resolved; };
    sock.Host = "localhost";
    sock.Port = server.Port();
    sock.Connect();
    EXPECT_TRUE(sock.Connected());
    EXPECT_EQ(resolved, 1);
}

TEST(Connect, UnknownNameIsNullRemoteAddress)
{
    TPowersock sock;
    int resolved = 0;
    sock.OnHostResolved = [&](QObject*) { ++resolved; };
    // The top-level domain "invalid" is reserved and has no hosts, so the lookup fails wherever
    // the test runs. Port 110 is never contacted, as there is no address to connect to.
    sock.Host = "no-such-host.invalid";
    sock.Port = 110;
    EXPECT_EQ(ErrorOf([&] { sock.Connect(); }), "ESockError: Null Remote Address");
    EXPECT_EQ(sock.LastErrorNumber(), 11001);
    EXPECT_EQ(resolved, 0);
    EXPECT_FALSE(sock.Connected());
}

TEST(Connect, EmptyHostIsNullRemoteAddress)
{
    TPowersock sock;
    sock.Port = 110;
    EXPECT_EQ(ErrorOf([&] { sock.Connect(); }), "ESockError: Null Remote Address");
}

// The handler repairs Host and sets handled, and Connect then looks the host up again. This works
// only because Host is read anew for the second try.
TEST(Connect, InvalidHostHandlerGetsOneMoreTry)
{
    ScriptedServer server({WaitForClose()});
    TPowersock sock;
    int asked = 0;
    sock.OnInvalidHost = [&](bool& handled) {
        ++asked;
        sock.Host = "127.0.0.1";
        handled = true;
    };
    sock.Host = "no-such-host.invalid";
    sock.Port = server.Port();
    sock.Connect();
    EXPECT_TRUE(sock.Connected());
    EXPECT_EQ(asked, 1);
}

// The handler claims success but leaves the bad name in place. The second failure raises the error
// without asking again; otherwise such a handler would keep Connect going round for ever.
TEST(Connect, InvalidHostHandlerThatCannotHelpGetsOnlyOneTry)
{
    TPowersock sock;
    int asked = 0;
    sock.OnInvalidHost = [&](bool& handled) {
        ++asked;
        handled = true;
    };
    sock.Host = "still-no-such-host.invalid";
    sock.Port = 110;
    EXPECT_EQ(ErrorOf([&] { sock.Connect(); }), "ESockError: Null Remote Address");
    EXPECT_EQ(asked, 1);
}

TEST(Connect, RefusedConnectionFailsAndTheNextConnectWorks)
{
    RefusingPort refusing;
    ScriptedServer server({Send("+OK here\r\n"), WaitForClose()});
    TPowersock sock;
    int failed = 0;
    sock.OnConnectionFailed = [&](QObject*) { ++failed; };
    sock.Host = "127.0.0.1";
    sock.Port = refusing.Port();
    EXPECT_EQ(ErrorOf([&] { sock.Connect(); }), "ESockError: Connection Failed");
    // The raised text is general; the cause is kept as a number that can still be read after the
    // exception.
    EXPECT_EQ(sock.LastErrorNumber(), 10061);
    EXPECT_EQ(sock.SocketErrorStr(sock.LastErrorNumber()), "10061:Connection refused");
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(sock.Connected());

    // Only the port changes. The same component must be able to connect after a failure, without
    // being set up again.
    sock.Port = server.Port();
    sock.Connect();
    EXPECT_TRUE(sock.Connected());
    EXPECT_EQ(sock.ReadLn(), "+OK here\r\n");
}

TEST(Connect, PortUsesItsLow16Bits)
{
    ScriptedServer server({Send("+OK low bits\r\n"), WaitForClose()});
    TPowersock sock;
    sock.Host = "127.0.0.1";
    // Adds a bit just above the 16 that count. A server port of 40000 becomes 105536, whose low 16
    // bits are 40000 again.
    sock.Port = server.Port() + 65536;
    sock.Connect();
    EXPECT_EQ(sock.ReadLn(), "+OK low bits\r\n");
}

TEST(Connect, CertifyConnectAsksTheHandlerOnce)
{
    ScriptedServer server({WaitForClose()});
    TPowersock sock;
    sock.Host = "127.0.0.1";
    sock.Port = server.Port();
    int asked = 0;
    // Called because there is no connection yet. The handler makes one from inside CertifyConnect
    // and reports it through handled, so no "Not Connected" is raised.
    sock.OnConnectionRequired = [&](bool& handled) {
        ++asked;
        sock.Connect();
        handled = true;
    };
    sock.CertifyConnect();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sock.Connected());
}

TEST(Send, FullSendQueueWaitsInTheEventLoopUntilTheTimeOut)
{
    SilentPort silent;
    TPowersock sock;
    sock.Host = "127.0.0.1";
    sock.Port = silent.Port();
    sock.Connect();
    // Set after connecting, so it limits only the sends below.
    sock.TimeOut = 200;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // Stays under the 65,535 bytes that one Write accepts, so the only thing that can stop it is a
    // full queue. The loop's 5000 rounds cap the total at 300,000,000 bytes; should no send ever
    // have to wait, the error stays empty and the test fails instead of running on.
    const std::string chunk(60000, 's');
    std::string error;
    // The queues of both ends fill after some megabytes; then a send has to wait.
    for (int i = 0; i < 5000 && error.empty(); ++i) error = ErrorOf([&] { sock.Write(chunk); });
    EXPECT_EQ(error, "EAbortError: Socket send aborted");
    EXPECT_GE(ticks, 5);
    // As with a read, running out of time ends the call but not the connection.
    EXPECT_TRUE(sock.Connected());
}

// ---------------------------------------------------------------------------------------
// TThreadTimer

TEST(ThreadTimer, TicksOnlyWhenEnabledWithIntervalAndHandler)
{
    // Ticking needs three things at once: enabled, an interval above zero and a handler. The test
    // takes each away in turn. SetEnabled is not called before the first ticks, so a new timer
    // starts out enabled.
    TThreadTimer timer;
    int ticks = 0;
    timer.SetInterval(10);
    EXPECT_FALSE(ProcessEventsUntil([&] { return ticks > 0; }, 60));  // no handler yet
    timer.SetOnTimer([&](QObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++ticks;
    });
    EXPECT_TRUE(ProcessEventsUntil([&] { return ticks >= 3; }, 2000));
    timer.SetEnabled(false);
    const int stopped = ticks;
    // The condition is never true, so events run for the full 60 ms, time for about six ticks of
    // 10 ms if the timer were still going.
    ProcessEventsUntil([] { return false; }, 60);
    EXPECT_EQ(ticks, stopped);
    // Enabled again before the interval goes to zero, so that the zero interval alone is what
    // keeps the timer quiet.
    timer.SetEnabled(true);
    timer.SetInterval(0);
    ProcessEventsUntil([] { return false; }, 60);
    EXPECT_EQ(ticks, stopped);
}

}  // namespace
