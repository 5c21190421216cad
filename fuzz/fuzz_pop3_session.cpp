// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 client against a server that says anything: the input is every byte a server
// sends on one connection (greeting, the replies to USER, PASS and STAT, then TOP and
// LIST replies, a DELE reply and a QUIT reply), followed by its close. The client runs a
// whole session over loopback TCP, as the program does: login, up to three summaries, a
// delete and the end. This reaches the line reading, the reply checks, the STAT count,
// the header scan and the size conversion with what a hostile server can send.
//
// Properties: no crash and no undefined behaviour (the sanitizers), no wait that the
// server's close does not end, the login succeeds exactly when the first four lines are
// positive replies (checked against a plain reading of the bytes), the count is the one
// those bytes give, a summary's header ends with its "." line, Busy is clear after every
// call, and no failure message carries the password.

#include "FuzzCheck.h"
#include "core/Errors.h"
#include "core/IntText.h"
#include "net/Nmpop3.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kPassword = "pw-Fz7!q";

// The longest line the client takes, line end included (its line buffer).
constexpr size_t kMaxLine = 65536;

// A wait of the client longer than this is a hang: the server has always closed by then.
constexpr int kTimeOutMs = 5000;

// The loopback listener every session connects to; made once.
int Listener(uint16_t& port)
{
    static int fd = -1;
    static uint16_t boundPort = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        fuzz::Require(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                          ::listen(fd, 4) == 0 &&
                          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0,
                      "a loopback listener");
        boundPort = ntohs(a.sin_port);
    }
    port = boundPort;
    return fd;
}

// The server: takes one connection, sends the bytes at once, closes its sending side and
// reads what the client sends until the client closes too.
void Serve(int listener, std::string bytes)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, kTimeOutMs) <= 0) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, kTimeOutMs) <= 0) break;
        if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    ::close(fd);
}

// The reply lines the client reads, in order, as the line reading takes them: up to and
// including each LF; a line longer than the line buffer ends the reading.
std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos || lf + 1 - start > kMaxLine) break;
        lines.push_back(bytes.substr(start, lf + 1 - start));
        start = lf + 1;
    }
    return lines;
}

bool Positive(const std::string& line)
{
    const std::string first = line.substr(0, line.find(' '));
    return first.find("+OK") != std::string::npos;
}

std::string WithoutLineEnd(std::string line)
{
    if (line.size() >= 2 && line[line.size() - 2] == '\r') return line.substr(0, line.size() - 2);
    return line.substr(0, line.size() - 1);
}

// What the session's login must give for these bytes: nothing when it must fail, else
// the message count.
std::optional<int> ExpectedLogin(const std::vector<std::string>& lines)
{
    if (lines.size() < 4) return std::nullopt;
    for (size_t i = 0; i < 4; ++i)
        if (!Positive(lines[i])) return std::nullopt;
    const std::string& stat = lines[3];
    const size_t b1 = stat.find(' ');
    if (b1 == std::string::npos) return 0;
    const size_t b2 = stat.find(' ', b1 + 1);
    std::string field =
        stat.substr(b1 + 1, b2 == std::string::npos ? std::string::npos : b2 - b1 - 1);
    if (b2 == std::string::npos) field = WithoutLineEnd(field);
    const int count = ovrilo::ParseInt32(field).value_or(0);
    return count < 0 ? 0 : count;  // a negative count is no count
}

void NoPasswordIn(const std::string& message, bool serverSentIt)
{
    if (!serverSentIt)
        fuzz::Require(message.find(kPassword) == std::string::npos,
                      "no failure message carries the password");
    fuzz::Require(message != "Socket readln aborted" && message != "Socket send aborted",
                  "no wait outlives the server's close");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_pop3_session";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const std::string bytes(fuzz::AsText(data, size));
    const bool serverSentPassword = bytes.find(kPassword) != std::string::npos;
    uint16_t port = 0;
    const int listener = Listener(port);
    std::thread server(Serve, listener, bytes);
    {
        TNMPOP3 pop;
        pop.Host = "127.0.0.1";
        pop.Port = port;
        pop.UserID = "joe";
        pop.Password = kPassword;
        pop.TimeOut = kTimeOutMs;
        pop.ReportLevel = 1;
        std::string statuses;
        pop.OnStatus = [&](QObject*, const std::string& text) { statuses += text; };

        bool loggedIn = true;
        try {
            pop.Connect();
        } catch (const Exception& e) {
            loggedIn = false;
            NoPasswordIn(e.Message(), serverSentPassword);
        }
        fuzz::Require(!pop.Busy(), "Busy is clear after Connect");
        const std::optional<int> expected = ExpectedLogin(Lines(bytes));
        fuzz::Require(loggedIn == expected.has_value(),
                      "the login succeeds exactly on four positive replies");
        if (loggedIn) {
            fuzz::Require(pop.MessageCount() == *expected,
                          "the count is the STAT reply's second field");
            for (int n = 1; n <= std::min(pop.MessageCount(), 3); ++n) {
                try {
                    pop.GetSummary(n);
                } catch (const Exception& e) {
                    NoPasswordIn(e.Message(), serverSentPassword);
                    break;
                }
                fuzz::Require(!pop.Busy(), "Busy is clear after GetSummary");
                const auto& header = pop.LastSummary().Header;
                fuzz::Require(!header.empty() && header.back() == ".",
                              "a summary's header ends with its . line");
                for (const std::string& line : header)
                    fuzz::Require(line.find('\n') == std::string::npos,
                                  "header lines hold no line end");
            }
            try {
                pop.DeleteMailMessage(1);
            } catch (const Exception& e) {
                NoPasswordIn(e.Message(), serverSentPassword);
            }
            fuzz::Require(!pop.Busy(), "Busy is clear after DeleteMailMessage");
            try {
                pop.Disconnect();
            } catch (const Exception& e) {
                NoPasswordIn(e.Message(), serverSentPassword);
            }
            fuzz::Require(!pop.Connected(), "Disconnect leaves no session");
        }
        if (!serverSentPassword)
            fuzz::Require(statuses.find(kPassword) == std::string::npos,
                          "no status text carries the password");
    }
    server.join();
    return 0;
}
