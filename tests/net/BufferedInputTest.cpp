// SPDX-License-Identifier: GPL-3.0-or-later
// What the connection has received but not handed out yet counts as waiting: for
// DataAvailable, for ClearInput, and for the peer's close, which must not drop it.

#include <gtest/gtest.h>
#include <QPointer>
#include <memory>

#include "net/Psock.h"
#include "tests/net/NetTesting.h"
#include "tests/support/ScriptedServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

class BufferedInput : public ::testing::Test {
protected:
    void Open(std::vector<Step> script)
    {
        server = std::make_unique<ScriptedServer>(std::move(script));
        sock = new TPowersock;
        sock->Host = "127.0.0.1";
        sock->Port = server->Port();
        sock->TimeOut = 10000;
        sock->Connect();
        ASSERT_TRUE(sock->Connected());
    }
    void TearDown() override { delete sock; }

    std::unique_ptr<ScriptedServer> server;
    QPointer<TPowersock> sock;
};

TEST_F(BufferedInput, PeerCloseWaitsUntilReceivedLinesAreRead)
{
    Open({Send("+OK one\r\n+OK two\r\n"), Close()});
    ASSERT_TRUE(server->WaitDone(5s));  // both lines and the close are on their way
    EXPECT_EQ(sock->ReadLn(), "+OK one\r\n");
    // The second line is held by the connection, the socket has only the close: the idle
    // watch sees it, and keeps the connection for the line.
    ProcessEventsUntil([] { return false; }, 100);
    EXPECT_TRUE(sock->Connected());
    EXPECT_TRUE(sock->DataAvailable());
    EXPECT_EQ(sock->ReadLn(), "+OK two\r\n");
    EXPECT_EQ(sock->ReadLn(), "");
    EXPECT_FALSE(sock->Connected());
    EXPECT_FALSE(sock->DataAvailable());
}

TEST_F(BufferedInput, ClearInputDropsReceivedLinesToo)
{
    Open({Send("+OK one\r\n+OK stale\r\n"), Expect("NOOP\r\n"), Send("+OK fresh\r\n"),
          WaitForClose()});
    ASSERT_TRUE(ProcessEventsUntil([&] { return sock->DataAvailable(); }));
    EXPECT_EQ(sock->ReadLn(), "+OK one\r\n");
    EXPECT_TRUE(sock->DataAvailable());  // "+OK stale" is held
    sock->ClearInput();
    EXPECT_FALSE(sock->DataAvailable());
    EXPECT_EQ(sock->Transaction("NOOP"), "+OK fresh\r\n");
}

TEST_F(BufferedInput, NoBytesOfOneConnectionReachTheNext)
{
    Open({Send("+OK one\r\n+OK left over\r\n"), WaitForClose()});
    EXPECT_EQ(sock->ReadLn(), "+OK one\r\n");
    sock->Disconnect();
    EXPECT_FALSE(sock->DataAvailable());
    ScriptedServer next({Send("+OK next\r\n"), WaitForClose()});
    sock->Port = next.Port();
    sock->Connect();
    EXPECT_EQ(sock->ReadLn(), "+OK next\r\n");
}

}  // namespace
