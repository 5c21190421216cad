// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the POP3 client. bench/run starts the private Dovecot and calls this program
// once per figure; every call prints one figure a line, "name: value".
//
//   pop3_bench fill PORT USER PASSWORD COUNT RUNS PREFIX [nopipe] [stall NAME] [rss NAME]
//                   [triage WORDLIST_DIR NAME]
//       Every summary of a COUNT-message mailbox, as the connect dialog fetches them:
//       GetSummary for 1..MessageCount from inside OnConnect, each row built by the main
//       window (shown on the offscreen screen) as it builds it, while the next summary is
//       on its way. Prints PREFIX_wall_s and PREFIX_cpu_s (the run with the median wall time
//       of RUNS), PREFIX_first1k_s and PREFIX_last1k_s (the time the first and the last
//       1,000 rows took in that run), and with "stall", NAME = the longest gap between
//       two turns of the event loop over all runs, in ms; with "rss", NAME = peak
//       resident memory in MB.
//       "nopipe" keeps the client from asking CAPA: one command, one reply.
//       "triage" pre-sorts the rows as the program does when a session starts (the rules
//       file of the folder it runs in, the learning filter with its wordlist in
//       WORDLIST_DIR): NAME = the time from the last row's arrival until every row that
//       waited for the filter has its verdict (the run with the median wall time), in
//       seconds; with NAME "-" nothing is printed (a wordlist that has learnt nothing
//       leaves every row as it is, as for a user who configured nothing). Without
//       "triage" no pre-sorting session starts.
//   pop3_bench limit PORT USER PASSWORD COUNT RUNS PREFIX [nopipe]
//       The server's own speed: a raw client with no event loop, no list and no header
//       parsing sends every TOP and LIST at once (reading while it sends) and counts the
//       replies, with large reads. Prints PREFIX_wall_s and PREFIX_cpu_s (the run with
//       the median wall time of RUNS). With "nopipe" it sends one command at a time and
//       blocks in the read for its reply: the floor for one command, one reply.
//   pop3_bench login PORT USER PASSWORD RUNS NAME [pop3s | stls-scram]
//       One sign-in, RUNS times: Connect from the first byte until STAT is answered (no
//       summary), USER and PASS over plain POP3, over TLS from the first byte with
//       "pop3s", or STLS and then SCRAM-SHA-256 with "stls-scram". Prints NAME = the
//       median in seconds. The server's certificate needs OVRILO_EXTRA_CA_FILE.
//   pop3_bench record COUNT
//       The deletion record's window with a record of COUNT entries (written to a scratch
//       folder first): record_open_Nk_s = from opening the window until every entry is
//       listed, record_search_Nk_s = from typing a search until its matches are listed,
//       record_append_1k_s = writing the lines of 1,000 deleted messages to a record of
//       COUNT entries (what a QUIT after deleting 1,000 messages adds), and
//       record_window_max_stall_ms = the longest the window's events waited meanwhile.
//   pop3_bench delete PORT USER PASSWORD NAME [record]
//       Deleting every message of the mailbox (bench/run fills it with 1,000 first) as a
//       session does: DELE for each, then QUIT, after which the server removes them. With
//       "record", the session's lines then go into a deletion record in a scratch folder,
//       as the main window writes them once the QUIT is confirmed. Prints NAME = the
//       seconds from the first DELE until the end (the record written, with "record").
//   pop3_bench idle
//       idle_wait_cpu_ratio: CPU seconds per wall second while ReadLn waits 5 s on a
//       server that says nothing.
//   pop3_bench capa RUNS
//       capa_200k_lines_s: a loopback server answers CAPA with 200,000 SASL lines, each
//       naming a mechanism of its own (2.8 MB), and refuses the AUTH that follows; the
//       median of RUNS sign-ins from the first byte to that refusal, in seconds.
//
// Exit status 1 when a figure could not be had.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/DeletionRecord.h"
#include "core/DeletionRecordFile.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitWidgets.h"
#include "ui/RecordWindow.h"
#include "ui/RowTriage.h"
#include "ui/Unit1.h"

namespace {

// How long ReadLn waits on the silent server: long enough that the start-up and the
// time-out's own costs vanish next to it.
constexpr int kIdleWaitMs = 5000;

// The stall probe: a timer this often stands for input the window must answer.
constexpr int kProbeIntervalMs = 1;

// Every turn of the event loop lets the probe fire; the longest gap between its ticks is
// how long input would have waited.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kProbeIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (lastTick_ >= 0) maxGapNs_ = std::max(maxGapNs_, now - lastTick_);
            lastTick_ = now;
        });
    }
    void Start()
    {
        clock_.start();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    double MaxGapMs() const { return static_cast<double>(maxGapNs_) / 1e6; }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 lastTick_ = -1;
    qint64 maxGapNs_ = 0;
};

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

struct FillRun {
    double wall = 0;
    double cpu = 0;
    double first1k = 0;
    double last1k = 0;
    double maxStallMs = 0;
    double afterFill = 0;  // until every row has its verdict, with triage
};

struct FillOptions {
    int port = 0;
    std::string user;
    std::string password;
    int count = 0;
    bool noPipelining = false;
    bool triage = false;
    bool triageTrained = false;  // every row must get a verdict
};

// One session: login, every summary into the list, as the connect dialog does it.
FillRun Fill(const FillOptions& o, TForm1& window)
{
    tk::TListView& list = *window.li1;
    list.ClearRows();
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = o.port;
    pop.UserID = o.user;
    pop.Password = o.password;
    pop.NoPipelining = o.noPipelining;
    FillRun run;
    int fetched = 0;
    bool complete = true;
    std::vector<double> rowTimes;
    rowTimes.reserve(static_cast<size_t>(o.count) + 1);
    const double wall0 = WallSeconds();
    pop.OnConnect = [&](QObject*) {
        rowTimes.push_back(WallSeconds());
        for (int n = 1; n <= pop.MessageCount(); ++n) {
            // As the connect dialog does it: the next summary's command goes out before
            // this one's row is built.
            pop.GetSummary(n, n < pop.MessageCount());
            const TSummary& s = pop.LastSummary();
            complete = complete && s.Bytes > 0 && !s.Header.empty() && s.Header.back() == ".";
            window.AddMessageRow(n, s);
            ++fetched;
            rowTimes.push_back(WallSeconds());
        }
    };

    // As SessionStarting starts it, for an account without authserv=.
    if (o.triage) window.Triage()->Starting("Bench", "", "ISO-8859-1");

    StallProbe probe;
    probe.Start();

    const double cpu0 = CpuSeconds();
    pop.Connect();
    run.wall = WallSeconds() - wall0;
    run.cpu = CpuSeconds() - cpu0;
    if (o.triage) {
        // As SessionReady ends the fill; the session stays open meanwhile, as it does for
        // the user.
        auto& session = window.Triage()->Session();
        window.Triage()->FillDone();
        const double deadline = WallSeconds() + 120;
        while (session.Waiting() > 0 && WallSeconds() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        run.afterFill = WallSeconds() - rowTimes.back();
        if (session.Waiting() > 0)
            throw Exception(std::to_string(session.Waiting()) + " rows still wait for the filter");
        if (!window.Triage()->Notes().isEmpty())
            throw Exception("the pre-sorting says: " + window.Triage()->Notes().toStdString());
        if (o.triageTrained) {
            int decided = 0;
            for (int row = 0; row < list.Count(); ++row)
                decided += list.Verdict(row).fate != ovrilo::TriageFate::Undecided ? 1 : 0;
            if (decided != list.Count())
                throw Exception("only " + std::to_string(decided) + " rows have a verdict");
        }
    }
    probe.Stop();
    run.maxStallMs = probe.MaxGapMs();
    const bool pipelined = pop.SessionPipelining() == TNMPOP3::Pipelining::On;
    if (o.triage) window.Triage()->Ended();
    pop.Disconnect();

    if (fetched != o.count || list.Count() != o.count || !complete)
        throw Exception("fetched " + std::to_string(fetched) + " summaries, " +
                        std::to_string(list.Count()) + " rows, of " + std::to_string(o.count) +
                        (complete ? "" : "; some incomplete"));
    if (o.count > 1 && pipelined == o.noPipelining)
        throw Exception(pipelined ? "pipelined although told not to"
                                  : "the server's PIPELINING unused");
    const size_t k = std::min<size_t>(1000, rowTimes.size() - 1);
    run.first1k = rowTimes[k] - rowTimes[0];
    run.last1k = rowTimes.back() - rowTimes[rowTimes.size() - 1 - k];

    return run;
}

int RunFill(int argc, char** argv)
{
    if (argc < 8) return 2;
    FillOptions o;
    o.port = std::atoi(argv[2]);
    o.user = argv[3];
    o.password = argv[4];
    o.count = std::atoi(argv[5]);
    const int runs = std::max(1, std::atoi(argv[6]));
    const std::string prefix = argv[7];
    std::string stallName;
    std::string rssName;
    std::string triageName;
    for (int i = 8; i < argc; ++i) {
        if (std::strcmp(argv[i], "nopipe") == 0) {
            o.noPipelining = true;
        } else if (std::strcmp(argv[i], "stall") == 0 && i + 1 < argc) {
            stallName = argv[++i];
        } else if (std::strcmp(argv[i], "rss") == 0 && i + 1 < argc) {
            rssName = argv[++i];
        } else if (std::strcmp(argv[i], "triage") == 0 && i + 2 < argc) {
            // The filter finds its wordlist as bogofilter does, when the window is built.
            ::setenv("BOGOFILTER_DIR", argv[++i], 1);
            triageName = argv[++i];
            o.triage = true;
            o.triageTrained = triageName != "-";
        } else if (std::strcmp(argv[i], "-") != 0) {
            return 2;
        }
    }

    // The main window at its design size, on the screen, as the user sees it fill.
    TForm1 window;
    window.show();

    std::vector<FillRun> results;
    for (int r = 0; r < runs; ++r) results.push_back(Fill(o, window));
    std::vector<FillRun> byWall = results;
    std::sort(byWall.begin(), byWall.end(),
              [](const FillRun& a, const FillRun& b) { return a.wall < b.wall; });
    const FillRun& median = byWall[byWall.size() / 2];
    double maxStall = 0;
    for (const FillRun& r : results) maxStall = std::max(maxStall, r.maxStallMs);

    std::printf("%s_wall_s: %.3f\n", prefix.c_str(), median.wall);
    std::printf("%s_cpu_s: %.3f\n", prefix.c_str(), median.cpu);
    std::printf("%s_first1k_s: %.3f\n", prefix.c_str(), median.first1k);
    std::printf("%s_last1k_s: %.3f\n", prefix.c_str(), median.last1k);
    if (!stallName.empty()) std::printf("%s: %.1f\n", stallName.c_str(), maxStall);
    if (o.triageTrained) std::printf("%s: %.3f\n", triageName.c_str(), median.afterFill);
    if (!rssName.empty()) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s: %.1f\n", rssName.c_str(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    return 0;
}

// One raw session for the limit figure; false when the server did not answer as expected.
bool RawSession(int port, const std::string& user, const std::string& password, int count,
                bool oneAtATime, FillRun& run)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const double wall0 = WallSeconds();
    const double cpu0 = CpuSeconds();
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
    std::vector<char> buffer(256 * 1024);
    size_t held = 0;
    // Reads until `lines` more lines have come; the bytes after them stay held. With
    // `toEnd`, `lines` is ignored and the reading goes on to the "." line.
    auto readLines = [&](int lines, bool toEnd = false) {
        if (toEnd) lines = 1;
        while (lines > 0) {
            char* lf = static_cast<char*>(std::memchr(buffer.data(), '\n', held));
            if (lf != nullptr) {
                const size_t used = static_cast<size_t>(lf - buffer.data()) + 1;
                const bool end = used <= 3 && buffer[0] == '.';
                std::memmove(buffer.data(), buffer.data() + used, held - used);
                held -= used;
                if (!toEnd || end) --lines;
                continue;
            }
            const ssize_t n = ::recv(fd, buffer.data() + held, buffer.size() - held, 0);
            if (n <= 0) return false;
            held += static_cast<size_t>(n);
        }
        return true;
    };
    const std::string login = "USER " + user + "\r\nPASS " + password + "\r\n";
    bool ok =
        readLines(1) && ::send(fd, login.data(), login.size(), MSG_NOSIGNAL) > 0 && readLines(2);
    if (oneAtATime) {
        // The floor for one command, one reply: blocking reads, nothing else between.
        for (int m = 1; ok && m <= count; ++m) {
            const std::string k = std::to_string(m);
            const std::string top = "TOP " + k + " 0\r\n";
            const std::string list = "LIST " + k + "\r\n";
            ok = ::send(fd, top.data(), top.size(), MSG_NOSIGNAL) > 0 && readLines(1) &&
                 readLines(0, true) && ::send(fd, list.data(), list.size(), MSG_NOSIGNAL) > 0 &&
                 readLines(1);
        }
        ::close(fd);
        run.wall = WallSeconds() - wall0;
        run.cpu = CpuSeconds() - cpu0;
        return ok;
    }
    std::string commands;
    for (int m = 1; m <= count; ++m) {
        const std::string k = std::to_string(m);
        commands.append("TOP ").append(k).append(" 0\r\nLIST ").append(k).append("\r\n");
    }
    commands.append("QUIT\r\n");
    size_t sent = 0;
    // Replies: each TOP a status line and lines up to ".", each LIST one line.
    int replies = 0;
    bool inTop = false;
    bool topNext = true;
    size_t start = 0;
    while (ok && replies < 2 * count) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < commands.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 10000) <= 0) ok = false;
        if (ok && (p.revents & POLLOUT) != 0) {
            const ssize_t n = ::send(fd, commands.data() + sent, commands.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
        }
        if (ok && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (start > 0) {
                std::memmove(buffer.data(), buffer.data() + start, held - start);
                held -= start;
                start = 0;
            }
            const ssize_t n = ::recv(fd, buffer.data() + held, buffer.size() - held, MSG_DONTWAIT);
            if (n == 0) ok = false;
            if (n > 0) held += static_cast<size_t>(n);
            for (;;) {
                const char* from = buffer.data() + start;
                const char* lf = static_cast<const char*>(std::memchr(from, '\n', held - start));
                if (lf == nullptr) break;
                const size_t length = static_cast<size_t>(lf - from) + 1;
                if (inTop) {
                    if (length <= 3 && from[0] == '.') {
                        inTop = false;
                        ++replies;
                    }
                } else if (topNext) {
                    if (from[0] != '+') ok = false;
                    inTop = true;
                    topNext = false;
                } else {
                    ++replies;
                    topNext = true;
                }
                start += length;
            }
        }
    }
    ::close(fd);
    run.wall = WallSeconds() - wall0;
    run.cpu = CpuSeconds() - cpu0;
    return ok;
}

int RunLimit(int argc, char** argv)
{
    if (argc < 8) return 2;
    const int port = std::atoi(argv[2]);
    const int count = std::atoi(argv[5]);
    const int runs = std::max(1, std::atoi(argv[6]));
    const std::string prefix = argv[7];
    const bool oneAtATime = argc > 8 && std::strcmp(argv[8], "nopipe") == 0;
    std::vector<FillRun> all;
    for (int r = 0; r < runs; ++r) {
        FillRun run;
        if (!RawSession(port, argv[3], argv[4], count, oneAtATime, run))
            throw Exception("the raw session failed");
        all.push_back(run);
    }
    std::sort(all.begin(), all.end(),
              [](const FillRun& a, const FillRun& b) { return a.wall < b.wall; });
    const FillRun& median = all[all.size() / 2];
    std::printf("%s_wall_s: %.3f\n", prefix.c_str(), median.wall);
    std::printf("%s_cpu_s: %.3f\n", prefix.c_str(), median.cpu);
    return 0;
}

int RunIdle()
{
    int silentPort = 0;
    const int silent = SilentListener(&silentPort);
    if (silent < 0) throw Exception("no loopback listener");
    TPowersock sock;
    sock.Host = "127.0.0.1";
    sock.Port = silentPort;
    sock.Connect();
    sock.TimeOut = kIdleWaitMs;
    const double wall0 = WallSeconds();
    const double cpu0 = CpuSeconds();
    try {
        sock.ReadLn();
        throw Exception("the silent server sent a line");
    } catch (const EAbortError&) {
        // the time-out: the wait is over
    }
    const double wall = WallSeconds() - wall0;
    const double cpu = CpuSeconds() - cpu0;
    ::close(silent);
    std::printf("idle_wait_cpu_ratio: %.5f\n", cpu / wall);
    return 0;
}

// The server of RunCapa: for one connection, the greeting, 2.8 MB of capabilities after
// the CAPA line, "-ERR" to each line after it, until the client closes.
void ServeLongCapa(int listener)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string capa = "+OK\r\n";
    char line[16];
    for (int i = 0; i < 200000; ++i) {
        std::snprintf(line, sizeof line, "SASL M%06d\r\n", i);
        capa += line;
    }
    capa += ".\r\n";
    const auto sendAll = [fd](const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    };
    sendAll("+OK ready\r\n");
    std::string pending;
    bool capaSent = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
            pending.erase(0, lf + 1);
            sendAll(capaSent ? "-ERR no\r\n" : capa);
            capaSent = true;
        }
    }
    ::close(fd);
}

int RunCapa(int argc, char** argv)
{
    if (argc < 3) return 2;
    const int runs = std::max(1, std::atoi(argv[2]));
    int port = 0;
    const int listener = SilentListener(&port);
    if (listener < 0) throw Exception("no loopback listener");
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        std::thread server(ServeLongCapa, listener);
        TNMPOP3 pop;
        pop.Host = "127.0.0.1";
        pop.Port = port;
        pop.UserID = "joe";
        pop.Password = "pw";
        pop.Auth = ovrilo::AuthMethod::Plain;
        pop.TimeOut = 60000;
        const double wall0 = WallSeconds();
        bool refused = false;
        try {
            pop.Connect();
        } catch (const EPop3Refusal&) {
            refused = true;
        }
        times.push_back(WallSeconds() - wall0);
        pop.Abort();
        server.join();
        if (!refused) throw Exception("the long capability list did not end in the refusal");
    }
    ::close(listener);
    std::sort(times.begin(), times.end());
    std::printf("capa_200k_lines_s: %.4f\n", times[times.size() / 2]);
    return 0;
}

ovrilo::DeletionEntry BenchEntry(int i, std::time_t when)
{
    ovrilo::DeletionEntry e;
    e.when = when;
    e.offsetSeconds = 3600;
    e.status = std::string(ovrilo::kConfirmed);
    e.verdict = std::string(ovrilo::kUntickedByHand);
    e.account = "Home";
    e.host = "mail.example.com:995";
    e.user = "joe@example.com";
    e.number = i % 5000 + 1;
    e.size = 2000 + i % 30000;
    e.date = "Tue, 15 Dec 2026 09:30:00 +0000";
    // Formatted into buffers: GCC 12 at -O2 warns of a bogus overlap when these are built
    // by adding or appending strings.
    char text[128];
    std::snprintf(text, sizeof text, "Sender %d <sender%d@example.com>", i, i % 977);
    e.from = text;
    std::snprintf(text, sizeof text, "%s%d 會議通知",
                  i % 1000 == 0 ? "Quarterly invoice " : "Weekly newsletter issue ", i);
    e.subject = text;
    std::snprintf(text, sizeof text, "<%d.bench@example.com>", i);
    e.messageId = text;
    return e;
}

int RunRecord(int argc, char** argv)
{
    if (argc < 3) return 2;
    const int count = std::max(1, std::atoi(argv[2]));
    const std::string label = count % 1000 == 0 ? std::to_string(count / 1000) + "k" : argv[2];
    char tmpl[] = "/tmp/ovrilo-bench-record-XXXXXX";
    if (!::mkdtemp(tmpl)) throw Exception("no scratch folder");
    const std::string scratch = tmpl;
    ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    const std::time_t now = std::time(nullptr);
    std::string lines;
    for (int i = 0; i < count; ++i) lines += ovrilo::FormatDeletionLine(BenchEntry(i, now));
    ovrilo::RecordLimits limits;
    limits.maxBytes = 1ull << 32;
    ovrilo::AppendDeletionLines(ovrilo::DeletionRecordFolder(), lines, now, limits);

    StallProbe probe;
    const auto waitFor = [](const std::function<bool()>& done) {
        while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    };

    TRecordWindow window;
    probe.Start();
    double t0 = WallSeconds();
    window.Open(ovrilo::DeletionRecordPath());
    waitFor([&] { return !window.Loading() && !window.Searching(); });
    const double open = WallSeconds() - t0;
    if (window.ShownCount() != count) throw Exception("the record window lists too few entries");

    t0 = WallSeconds();
    window.search->setText(QStringLiteral("quarterly INVOICE"));
    waitFor([&] { return !window.Searching(); });
    const double search = WallSeconds() - t0;
    probe.Stop();
    if (window.ShownCount() != (count + 999) / 1000) throw Exception("the search found too few");

    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += ovrilo::FormatDeletionLine(BenchEntry(i, now));
    t0 = WallSeconds();
    ovrilo::AppendDeletionLines(ovrilo::DeletionRecordFolder(), batch, now, limits);
    const double append = WallSeconds() - t0;

    std::printf("record_open_%s_s: %.3f\n", label.c_str(), open);
    std::printf("record_search_%s_s: %.3f\n", label.c_str(), search);
    std::printf("record_append_1k_s: %.4f\n", append);
    std::printf("record_window_max_stall_ms: %.1f\n", probe.MaxGapMs());
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}

int RunDelete(int argc, char** argv)
{
    if (argc < 6) return 2;
    const bool record = argc > 6 && std::strcmp(argv[6], "record") == 0;
    if (argc > 6 && !record) return 2;
    char tmpl[] = "/tmp/ovrilo-bench-delete-XXXXXX";
    if (!::mkdtemp(tmpl)) throw Exception("no scratch folder");
    const std::string scratch = tmpl;
    ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = std::atoi(argv[2]);
    pop.UserID = argv[3];
    pop.Password = argv[4];
    pop.TimeOut = 30000;
    pop.Connect();
    const int count = pop.MessageCount();
    if (count <= 0) throw Exception("the mailbox to delete from is empty");
    const std::time_t now = std::time(nullptr);
    // A user's record is there already: its folder and file are not made in the timing.
    if (record)
        ovrilo::AppendDeletionLines(ovrilo::DeletionRecordFolder(),
                                    ovrilo::FormatDeletionLine(BenchEntry(0, now)), now, {});
    const double t0 = WallSeconds();
    for (int n = count; n >= 1; --n) pop.DeleteMailMessage(n);
    pop.Disconnect();
    if (record) {
        // What the session review builds from the rows it took, in number order.
        std::string lines;
        for (int n = 1; n <= count; ++n) lines += ovrilo::FormatDeletionLine(BenchEntry(n, now));
        ovrilo::AppendDeletionLines(ovrilo::DeletionRecordFolder(), lines, now, {});
    }
    const double took = WallSeconds() - t0;
    std::printf("%s: %.4f\n", argv[5], took);
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}

int RunLogin(int argc, char** argv)
{
    if (argc < 7) return 2;
    TNMPOP3 pop;
    pop.Host = "127.0.0.1";
    pop.Port = std::atoi(argv[2]);
    pop.UserID = argv[3];
    pop.Password = argv[4];
    pop.TimeOut = 30000;
    const int runs = std::max(1, std::atoi(argv[5]));
    const std::string name = argv[6];
    const std::string how = argc > 7 ? argv[7] : "";
    if (how == "pop3s") {
        pop.ImplicitTls = true;
    } else if (how == "stls-scram") {
        pop.TlsMode = ovrilo::TlsMode::Stls;
        pop.Auth = ovrilo::AuthMethod::ScramSha256;
    } else if (!how.empty()) {
        return 2;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double wall0 = WallSeconds();
        pop.Connect();
        times.push_back(WallSeconds() - wall0);
        pop.Disconnect();
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: %.4f\n", name.c_str(), times[times.size() / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        int status = 2;
        if (mode == "fill")
            status = RunFill(argc, argv);
        else if (mode == "limit")
            status = RunLimit(argc, argv);
        else if (mode == "login")
            status = RunLogin(argc, argv);
        else if (mode == "idle")
            status = RunIdle();
        else if (mode == "capa")
            status = RunCapa(argc, argv);
        else if (mode == "record")
            status = RunRecord(argc, argv);
        else if (mode == "delete")
            status = RunDelete(argc, argv);
        if (status == 2)
            std::fprintf(
                stderr,
                "usage: pop3_bench fill PORT USER PASSWORD COUNT RUNS PREFIX [nopipe] "
                "[stall NAME] [rss NAME]\n"
                "                  [triage WORDLIST_DIR NAME]\n"
                "       pop3_bench limit PORT USER PASSWORD COUNT RUNS PREFIX [nopipe]\n"
                "       pop3_bench login PORT USER PASSWORD RUNS NAME [pop3s | stls-scram]\n"
                "       pop3_bench record COUNT\n"
                "       pop3_bench delete PORT USER PASSWORD NAME [record]\n"
                "       pop3_bench idle\n"
                "       pop3_bench capa RUNS\n");
        std::fflush(stdout);
        return status;
    } catch (const Exception& e) {
        std::fprintf(stderr, "pop3_bench: %s\n", e.Message().c_str());
        return 1;
    }
}
