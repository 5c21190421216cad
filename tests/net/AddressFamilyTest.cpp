// SPDX-License-Identifier: GPL-3.0-or-later
// Both address families: IPv6 literals against the real server on ::1, and names with
// addresses of both families, tried in order until one accepts.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/HostField.h"
#include "net/HostLookup.h"
#include "net/Nmpop3.h"
#include "net/TlsSession.h"
#include "tests/net/NetTesting.h"
#include "tests/support/Pop3Server.h"
#include "tests/support/TlsTestServer.h"

using namespace ovrilo::test;
using ovrilo::net::Address;
using ovrilo::net::HostLookup;

namespace {

std::string Mail(int n)
{
    return "Message-ID: <six." + std::to_string(n) +
           "@pop3.test>\nFrom: six@example.com\nSubject: over six " + std::to_string(n) +
           "\n\nbody\n";
}

// A listener on ::1 whose connections the kernel takes (the backlog); fails the test
// loudly when the machine has no IPv6 loopback.
class Ipv6Listener {
public:
    Ipv6Listener()
    {
        fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof sa;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            ADD_FAILURE() << "no listener on ::1 (" << std::strerror(errno)
                          << "): this machine lacks IPv6 loopback";
        port_ = ntohs(sa.sin6_port);
    }
    ~Ipv6Listener()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int Port() const { return port_; }
    // The address family of the first connection the kernel took; 0 for none.
    int AcceptedFamily()
    {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int c =
            ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) return 0;
        ::close(c);
        return peer.ss_family;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

Address V4Loopback()
{
    return *ovrilo::net::ParseNumericAddress("127.0.0.1");
}

Address V6Loopback()
{
    return *ovrilo::net::ParseNumericAddress("::1");
}

// Answers "both.test" with the given addresses for the life of the object, as a resolver
// would for a name with A and AAAA records; other names go to the system's resolver.
class BothFamiliesName {
public:
    explicit BothFamiliesName(std::vector<Address> addresses)
    {
        HostLookup::SetOverride(
            [addresses](const std::string& name) -> std::optional<std::vector<Address>> {
                if (name == "both.test") return addresses;
                return std::nullopt;
            });
    }
    ~BothFamiliesName() { HostLookup::SetOverride({}); }
};

TEST(AddressFamilies, Ipv6LiteralLogsInAtDovecotOnLoopback)
{
    ResetMailbox("v6user", {Mail(1), Mail(2)});
    // As the account line gives it: the brackets go, the address stays.
    const auto field = ovrilo::ParseHostField("[::1]:" + std::to_string(DovecotPort()));
    ASSERT_TRUE(field);
    TNMPOP3 pop;
    int resolved = 0;
    pop.OnHostResolved = [&](QObject*) { ++resolved; };
    pop.Host = field->host;
    pop.Port = field->port;
    pop.UserID = "v6user";
    pop.Password = UserPassword("v6user");
    pop.TimeOut = 10000;
    pop.Connect();
    ASSERT_TRUE(pop.Connected());
    EXPECT_EQ(resolved, 0);  // a literal needs no lookup
    ASSERT_EQ(pop.MessageCount(), 2);
    pop.GetSummary(2);
    EXPECT_EQ(pop.LastSummary().Subject, " over six 2");
    pop.Disconnect();
}

TEST(AddressFamilies, Ipv6LiteralOverTlsChecksTheCertificatesAddress)
{
    ScopedEnv trust(ovrilo::net::kExtraCaFileVariable, DovecotCaFile());
    const auto field = ovrilo::ParseHostField("pop3s://[::1]:" + std::to_string(DovecotTlsPort()));
    ASSERT_TRUE(field);
    TPowersock sock;
    sock.Host = field->host;
    sock.Port = field->port;
    sock.ImplicitTls = field->tls;
    sock.TimeOut = 10000;
    sock.Connect();
    ASSERT_TRUE(sock.Connected());
    EXPECT_EQ(sock.ReadLn().rfind("+OK", 0), 0u);
}

struct OrderCase {
    const char* name;
    bool v6First;
    bool v6Listens;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddressOrder : public ::testing::TestWithParam<OrderCase> {};

// Whichever family comes first and whichever listens, the one that listens is reached,
// and the name was looked up once.
TEST_P(AddressOrder, TriesEachAddressUntilOneAccepts)
{
    const OrderCase& c = GetParam();
    std::optional<Ipv6Listener> v6;
    std::optional<ScriptedServer> v4;
    int port;
    if (c.v6Listens) {
        v6.emplace();
        port = v6->Port();
    } else {
        v4.emplace(std::vector<Step>{Send("+OK over four\r\n"), WaitForClose()});
        port = v4->Port();
    }
    BothFamiliesName both(c.v6First ? std::vector{V6Loopback(), V4Loopback()}
                                    : std::vector{V4Loopback(), V6Loopback()});
    TPowersock sock;
    int resolved = 0;
    int failed = 0;
    sock.OnHostResolved = [&](QObject*) { ++resolved; };
    sock.OnConnectionFailed = [&](QObject*) { ++failed; };
    sock.Host = "both.test";
    sock.Port = port;
    sock.TimeOut = 10000;
    EXPECT_EQ(ErrorOf([&] { sock.Connect(); }), "");
    ASSERT_TRUE(sock.Connected());
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(failed, 0);
    if (c.v6Listens) {
        int family = 0;
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return (family = family != 0 ? family : v6->AcceptedFamily()) != 0; }));
        EXPECT_EQ(family, AF_INET6);
    } else {
        EXPECT_EQ(sock.ReadLn(), "+OK over four\r\n");
    }
}

const OrderCase kOrderCases[] = {
    {"v6_first_only_v4_listens", true, false},
    {"v4_first_only_v6_listens", false, true},
    {"v6_first_and_listening", true, true},
    {"v4_first_and_listening", false, false},
};

INSTANTIATE_TEST_SUITE_P(, AddressOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddressFamilies, WhenNoAddressAcceptsTheLastFailureIsReportedOnce)
{
    RefusingPort refusing;
    BothFamiliesName both({V6Loopback(), V4Loopback()});
    TPowersock sock;
    int failed = 0;
    sock.OnConnectionFailed = [&](QObject*) { ++failed; };
    sock.Host = "both.test";
    sock.Port = refusing.Port();
    EXPECT_EQ(ErrorOf([&] { sock.Connect(); }), "ESockError: Connection Failed");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(sock.LastErrorNumber(), 10061);  // refused, by the last address tried
    EXPECT_FALSE(sock.Connected());
    // The component is idle again: the next attempt, to a server that listens, works.
    ScriptedServer server({Send("+OK again\r\n"), WaitForClose()});
    sock.Port = server.Port();
    sock.Connect();
    EXPECT_EQ(sock.ReadLn(), "+OK again\r\n");
}

}  // namespace
