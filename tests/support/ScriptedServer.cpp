// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>

namespace ovrilo::test {

namespace {

// Plays a list of steps against one client at a time over a loopback socket, on a thread of its
// own, and writes down what the client sent and where it strayed from the script. The constructor
// binds and listens, then Run() accepts a client and works through the steps. What ReadSome()
// receives goes through Record() into pending_, where the steps look for lines, and into received_
// for the test. mutex_ guards what the test reads while the script runs, and a byte in stopPipe_
// interrupts the polls. The two port classes at the end reuse the same kind of bound socket
// without a script.
std::string Printable(const std::string& bytes)
{
    std::string out;
    // Taken as unsigned, a byte above 127 stays positive: 0xC3 comes out as \xc3, where a negative
    // char would be widened to ffffffc3 first.
    for (unsigned char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 32 || c >= 127) {
            // An escape takes four characters and the terminating zero, so five of these eight
            // bytes.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Port 0 lets the kernel pick a free port, and getsockname() then writes the chosen one over sa,
// so tests running in parallel do not collide. The socket is bound but not yet listening: that is
// left to the caller, who also owns the descriptor.
int BoundLoopbackSocket(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("ScriptedServer: socket() failed");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("ScriptedServer: cannot bind a loopback port");
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

}  // namespace

// The factories fill Step by position (kind, bytes, duration, reply), so a field added between
// these would shift the values in all of them.
Step Send(std::string bytes)
{
    return Step{Step::Kind::Send, std::move(bytes), {}, {}};
}

Step SendBytewise(std::string bytes, std::chrono::milliseconds gap)
{
    return Step{Step::Kind::SendBytewise, std::move(bytes), gap, {}};
}

Step Expect(std::string line)
{
    return Step{Step::Kind::Expect, std::move(line), {}, {}};
}

Step Respond(std::function<std::string(const std::string& line)> reply)
{
    return Step{Step::Kind::Respond, {}, {}, std::move(reply)};
}

Step Close()
{
    return Step{Step::Kind::Close, {}, {}, {}};
}

Step Reset()
{
    return Step{Step::Kind::Reset, {}, {}, {}};
}

Step Stall(std::chrono::milliseconds duration)
{
    return Step{Step::Kind::Stall, {}, duration, {}};
}

Step WaitForClose()
{
    return Step{Step::Kind::WaitForClose, {}, {}, {}};
}

Step Accept()
{
    return Step{Step::Kind::Accept, {}, {}, {}};
}

Step StartTls()
{
    return Step{Step::Kind::StartTls, {}, {}, {}};
}

// Delegates first, so the listening socket and the stop pipe exist before the thread that polls
// them starts.
ScriptedServer::ScriptedServer(std::vector<Step> script)
    : ScriptedServer(std::move(script), Deferred{})
{
    Start();
}

ScriptedServer::ScriptedServer(std::vector<Step> script, Deferred) : script_(std::move(script))
{
    listenFd_ = BoundLoopbackSocket(&port_);
    // Listening starts here and not on the thread: a client may connect as soon as the constructor
    // returns, and waits in the backlog until the script accepts it.
    if (::listen(listenFd_, 8) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("ScriptedServer: listen() failed");
    }
}

int ScriptedServer::Now()
{
    using namespace std::chrono;
    return static_cast<int>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ScriptedServer::Start()
{
    thread_ = std::thread([this] { Run(); });
}

// May run twice: a derived destructor calls it first, then ~ScriptedServer() again. The second
// call only adds a byte to the pipe and finds no thread to join.
void ScriptedServer::Finish()
{
    Stop();
    if (thread_.joinable()) thread_.join();
}

ScriptedServer::~ScriptedServer()
{
    Finish();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

// Only signals and does not wait: the script's thread may still be running when this returns.
// Finish() is what joins it.
void ScriptedServer::Stop()
{
    const char c = 's';
    // The pipe stays readable from now on, which every wait of the thread polls.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &c, 1);
}

// Looks without waiting and leaves the byte in the pipe, so later polls see the stop as well.
bool ScriptedServer::StopRequested() const
{
    pollfd p{stopPipe_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::string ScriptedServer::Received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedServer::Mismatches() const
{
    std::lock_guard lock(mutex_);
    return mismatches_;
}

bool ScriptedServer::ClientClosed() const
{
    std::lock_guard lock(mutex_);
    return clientClosed_;
}

bool ScriptedServer::WaitingForClient() const
{
    std::lock_guard lock(mutex_);
    return waitingForClient_;
}

void ScriptedServer::SetWaitingForClient(bool waiting)
{
    std::lock_guard lock(mutex_);
    waitingForClient_ = waiting;
}

// The predicate covers a script that was done before the call, as well as spurious wakeups.
bool ScriptedServer::WaitDone(std::chrono::milliseconds deadline)
{
    std::unique_lock lock(mutex_);
    return doneChanged_.wait_for(lock, deadline, [this] { return done_; });
}

void ScriptedServer::Mismatch(const std::string& text)
{
    std::lock_guard lock(mutex_);
    mismatches_.push_back(text);
}

// Waits at most kClientDeadlineMs. A Stop() in the meantime is recorded like a timeout, as "no
// client connected".
bool ScriptedServer::AcceptClient()
{
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, kClientDeadlineMs) <= 0 || (p[1].revents & POLLIN)) {
        Mismatch("no client connected");
        return false;
    }
    clientFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (clientFd_ < 0) {
        Mismatch("accept() failed");
        return false;
    }
    const int one = 1;
    // Each send is its own segment, so "one byte at a time" really arrives that way.
    ::setsockopt(clientFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // An unmatched rest from the previous connection must not be taken for the new client's first
    // line.
    pending_.clear();
    return true;
}

// False has three causes: timeout, stop, or the connection's end. Only the last sets
// clientClosed_, which is how Run() words its mismatch. A requested stop wins even when client
// bytes are ready too.
bool ScriptedServer::ReadSome(int timeoutMs)
{
    if (clientFd_ < 0) return false;
    pollfd p[2] = {{clientFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int rc = ::poll(p, 2, timeoutMs);
    if (rc <= 0 || (p[1].revents & POLLIN)) return false;
    char buffer[4096];
    const ssize_t n = ::recv(clientFd_, buffer, sizeof buffer, 0);
    // 0 is an orderly close and a negative result an error such as a reset; both count as closed
    // by the client.
    if (n <= 0) {
        NoteClientClosed();
        return false;
    }
    Record(buffer, static_cast<size_t>(n));
    return true;
}

void ScriptedServer::Record(const char* bytes, size_t length)
{
    // Only the script's thread touches pending_, so it needs no lock; received_ is read by the
    // test at the same time and does.
    pending_.append(bytes, length);
    std::lock_guard lock(mutex_);
    received_.append(bytes, length);
    // Whatever the client sent is the step's to look at first: it waits again, if at all,
    // only once it has found that not enough.
    waitingForClient_ = false;
}

void ScriptedServer::NoteClientClosed()
{
    std::lock_guard lock(mutex_);
    clientClosed_ = true;
}

bool ScriptedServer::SendAll(const char* bytes, size_t length)
{
    while (length > 0) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into a failed call instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(clientFd_, bytes, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Takes what has already arrived without waiting. Besides completing received_, this keeps a close
// orderly: closing a TCP socket with unread bytes can send a reset instead of a FIN.
void ScriptedServer::Drain()
{
    while (ReadSome(0)) {
    }
}

void ScriptedServer::CloseClient(bool reset)
{
    if (clientFd_ < 0) return;
    if (reset) {
        // Lingering for zero seconds makes close() drop unsent data and send a reset.
        const linger l{1, 0};
        ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(clientFd_);
    // Marks that no connection is open: ReadSome() then returns false at once and a second
    // CloseClient() does nothing.
    clientFd_ = -1;
}

bool ScriptedServer::BeginTls()
{
    Mismatch("this server speaks no TLS");
    return false;
}

bool ScriptedServer::ScriptHas(Step::Kind kind) const
{
    for (const Step& step : script_)
        if (step.kind == kind) return true;
    return false;
}

// Runs on the script's thread. However the loop ends, by script end, failure or stop, the same
// closing part below follows, so WaitDone() is released in each case.
void ScriptedServer::Run()
{
    // An empty script stands for "the client must not even connect": nothing to accept.
    bool ok = !script_.empty() && AcceptClient();
    for (size_t i = 0; ok && i < script_.size() && !StopRequested(); ++i) {
        const Step& step = script_[i];
        // Steps count from 1 in the messages: script_[2] is "step 3".
        const std::string where = "step " + std::to_string(i + 1) + ": ";
        switch (step.kind) {
            case Step::Kind::Send:
                ok = SendAll(step.bytes.data(), step.bytes.size());
                break;
            case Step::Kind::SendBytewise:
                for (size_t k = 0; ok && k < step.bytes.size(); ++k) {
                    ok = SendAll(&step.bytes[k], 1);
                    // The gap lies between bytes, not after the last: four bytes make three
                    // pauses.
                    if (ok && k + 1 < step.bytes.size()) std::this_thread::sleep_for(step.duration);
                }
                break;
            case Step::Kind::Expect:
            case Step::Kind::Respond: {
                // One deadline for the whole line: a client that trickles bytes does not extend
                // it.
                const int deadline = Now() + kClientDeadlineMs;
                size_t lf;
                while ((lf = pending_.find('\n')) == std::string::npos) {
                    SetWaitingForClient(true);
                    if (!ReadSome(std::max(0, deadline - Now()))) {
                        SetWaitingForClient(false);
                        const std::string wanted = step.kind == Step::Kind::Respond
                                                       ? "a line"
                                                       : "\"" + Printable(step.bytes) + "\"";
                        Mismatch(where + "expected " + wanted + ", the client sent \"" +
                                 Printable(pending_) + "\" and " +
                                 (ClientClosed() ? "closed" : "nothing more"));
                        ok = false;
                        break;
                    }
                }
                // The break above left only the while loop; this one leaves the switch, before lf,
                // which holds npos here, is used.
                if (!ok) break;
                // Takes the line with its LF and leaves the rest for later steps. If "USER
                // joe\r\nPASS pw\r\n" arrives at once, lf is 9, the first ten bytes are matched
                // now, and the next Expect finds PASS without reading. A wrong line is recorded
                // but leaves ok true, so the script goes on.
                const std::string line = pending_.substr(0, lf + 1);
                pending_.erase(0, lf + 1);
                if (step.kind == Step::Kind::Respond) {
                    const std::string answer = step.reply(line);
                    ok = SendAll(answer.data(), answer.size());
                } else if (line != step.bytes)
                    Mismatch(where + "expected \"" + Printable(step.bytes) + "\", got \"" +
                             Printable(line) + "\"");
                break;
            }
            case Step::Kind::Close:
            case Step::Kind::Reset:
                Drain();
                CloseClient(step.kind == Step::Kind::Reset);
                break;
            case Step::Kind::Stall: {
                const int deadline = Now() + static_cast<int>(step.duration.count());
                while (Now() < deadline && !StopRequested()) {
                    if (!ReadSome(deadline - Now()) && clientFd_ >= 0 && !StopRequested()) {
                        // Closed by the client: wait out the stall all the same.
                        pollfd p{stopPipe_[0], POLLIN, 0};
                        ::poll(&p, 1, std::max(0, deadline - Now()));
                    }
                }
                break;
            }
            case Step::Kind::WaitForClose:
                // Record() clears the flag with each batch of bytes, so it is set again before the
                // next wait.
                SetWaitingForClient(true);
                while (ReadSome(-1)) SetWaitingForClient(true);
                SetWaitingForClient(false);
                break;
            case Step::Kind::Accept:
                Drain();
                CloseClient(false);
                ok = AcceptClient();
                break;
            case Step::Kind::StartTls:
                ok = BeginTls();
                break;
        }
    }
    SetWaitingForClient(false);
    Drain();
    CloseClient(false);
    // Set last, after draining and closing, so a test that sees WaitDone() return true finds the
    // transcript complete.
    std::lock_guard lock(mutex_);
    done_ = true;
    doneChanged_.notify_all();
}

RefusingPort::RefusingPort()
{
    fd_ = BoundLoopbackSocket(&port_);
}

RefusingPort::~RefusingPort()
{
    ::close(fd_);
}

SilentPort::SilentPort()
{
    fd_ = BoundLoopbackSocket(&port_);
    // A constructor that throws gets no destructor call, so the socket is closed by hand.
    if (::listen(fd_, 8) != 0) {
        ::close(fd_);
        throw std::runtime_error("SilentPort: listen() failed");
    }
}

SilentPort::~SilentPort()
{
    ::close(fd_);
}

}  // namespace ovrilo::test
