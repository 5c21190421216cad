// SPDX-License-Identifier: GPL-3.0-or-later
// Summaries over a link with a round trip of 30 ms (the benchmark's delay proxy in front
// of the real server): sent ahead by bytes in flight, they give exactly the rows that one
// command at a time gives.

#include <gtest/gtest.h>
#include <QProcess>

#include <fstream>
#include <thread>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/Pop3Server.h"
#include "tests/support/TlsTestServer.h"

using namespace ovrilo::test;
using namespace std::chrono_literals;

namespace {

// bench/delay-proxy.py in front of the test server: 15 ms each way.
class DelayProxy {
public:
    explicit DelayProxy(int targetPort)
    {
        portFile_ = folder_.Path() + "/proxy-port";
        proxy_.start("python3",
                     {QString(OVRILO_SOURCE_DIR) + "/bench/delay-proxy.py",
                      QString::number(targetPort), "15", QString::fromStdString(portFile_)});
        if (!proxy_.waitForStarted(5000)) {
            ADD_FAILURE() << "the delay proxy did not start";
            return;
        }
        // The proxy writes its port once it listens.
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            std::ifstream in(portFile_);
            if (!(in >> port_)) port_ = 0;
            if (port_ == 0) std::this_thread::sleep_for(25ms);
        }
        if (port_ == 0) ADD_FAILURE() << "the delay proxy did not say its port";
    }
    ~DelayProxy()
    {
        proxy_.kill();
        proxy_.waitForFinished(5000);
    }
    int Port() const { return port_; }

private:
    TempFolder folder_;
    std::string portFile_;
    QProcess proxy_;
    int port_ = 0;
};

struct Row {
    std::string subject, from, messageId;
    int32_t bytes;
    std::vector<std::string> header;
    bool operator==(const Row&) const = default;
};

std::vector<Row> Rows(int port, bool noPipelining, TNMPOP3::Pipelining& used)
{
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = port;
    pop.UserID = "slowlink";
    pop.Password = UserPassword("slowlink");
    pop.NoPipelining = noPipelining;
    pop.TimeOut = 10000;
    std::vector<Row> rows;
    pop.Connect();
    for (int n = 1; n <= pop.MessageCount(); ++n) {
        pop.GetSummary(n);
        const TSummary& s = pop.LastSummary();
        rows.push_back({s.Subject, s.From, s.MessageId, s.Bytes, s.Header});
    }
    used = pop.SessionPipelining();
    pop.Disconnect();
    return rows;
}

TEST(SlowLink, SummariesSentAheadGiveTheSameRowsAsOneCommandAtATime)
{
    GenerateMailbox("slowlink", 400);
    TNMPOP3::Pipelining used{};
    const std::vector<Row> direct = Rows(DovecotPort(), true, used);
    EXPECT_EQ(used, TNMPOP3::Pipelining::Unknown);  // never asked
    ASSERT_EQ(direct.size(), 400u);
    DelayProxy proxy(DovecotPort());
    ASSERT_NE(proxy.Port(), 0);
    const std::vector<Row> slow = Rows(proxy.Port(), false, used);
    EXPECT_EQ(used, TNMPOP3::Pipelining::On);
    ASSERT_EQ(slow.size(), direct.size());
    for (size_t i = 0; i < slow.size(); ++i) EXPECT_TRUE(slow[i] == direct[i]) << "row " << i + 1;
}

}  // namespace
