// Measures the POP3 client: every summary of a 1,000-message mailbox on the private
// Dovecot, and what a wait costs while a server says nothing.
//
//   pop3_bench PORT USER PASSWORD COUNT
//
// Prints one figure a line, "name: value". Exit status 1 when a figure could not be had.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "net/Nmpop3.h"

namespace {

// How long ReadLn waits on the silent server: long enough that the start-up and the
// time-out's own costs vanish next to it.
constexpr int kIdleWaitMs = 5000;

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double WallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A loopback port whose kernel accepts connections (the listen backlog) but whose
// server never reads nor writes: a server that says nothing.
int SilentListener(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return -1;
    *port = ntohs(sa.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: pop3_bench PORT USER PASSWORD COUNT\n");
        return 2;
    }
    const int expected = std::atoi(argv[4]);
    try {
        TNMPOP3 pop;
        pop.Host = "127.0.0.1";
        pop.Port = std::atoi(argv[1]);
        pop.UserID = argv[2];
        pop.Password = argv[3];
        pop.TimeOut = 30000;
        int fetched = 0;
        bool complete = true;
        // As the connect dialog does it: every summary from inside OnConnect.
        pop.OnConnect = [&](QObject*) {
            for (int n = 1; n <= pop.MessageCount(); ++n) {
                pop.GetSummary(n);
                complete = complete && !pop.LastSummary().MessageId.empty() &&
                           pop.LastSummary().Bytes > 0 && pop.LastSummary().Header.back() == ".";
                ++fetched;
            }
        };
        const double wall0 = WallSeconds();
        const double cpu0 = CpuSeconds();
        pop.Connect();
        const double wall = WallSeconds() - wall0;
        const double cpu = CpuSeconds() - cpu0;
        pop.Disconnect();
        if (fetched != expected || !complete) {
            std::fprintf(stderr, "pop3_bench: fetched %d summaries of %d expected%s\n", fetched,
                         expected, complete ? "" : ", some incomplete");
            return 1;
        }
        std::printf("summaries_1k_wall_s: %.3f\n", wall);
        std::printf("summaries_1k_cpu_s: %.3f\n", cpu);
        std::printf("summaries_1k_per_s: %.0f\n", fetched / wall);
        std::fflush(stdout);

        int silentPort = 0;
        const int silent = SilentListener(&silentPort);
        if (silent < 0) {
            std::fprintf(stderr, "pop3_bench: no loopback listener\n");
            return 1;
        }
        TPowersock sock;
        sock.Host = "127.0.0.1";
        sock.Port = silentPort;
        sock.Connect();
        sock.TimeOut = kIdleWaitMs;
        const double idleWall0 = WallSeconds();
        const double idleCpu0 = CpuSeconds();
        try {
            sock.ReadLn();
            std::fprintf(stderr, "pop3_bench: the silent server sent a line\n");
            return 1;
        } catch (const EAbortError&) {
            // the time-out: the wait is over
        }
        const double idleWall = WallSeconds() - idleWall0;
        const double idleCpu = CpuSeconds() - idleCpu0;
        ::close(silent);
        std::printf("idle_wait_cpu_ratio: %.5f\n", idleCpu / idleWall);
    } catch (const Exception& e) {
        std::fprintf(stderr, "pop3_bench: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
