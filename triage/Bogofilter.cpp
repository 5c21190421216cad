// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/Bogofilter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/FileDescriptor.h"
#include "triage/HeaderMbox.h"

extern char** environ;

namespace ovrilo::triage {

namespace {

using Fd = ovrilo::FileDescriptor;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A batch that is not full goes out this long after its first header: rows get their
// verdicts while the fill goes on, and one process serves many headers.
constexpr milliseconds kBatchDelay{250};
// bogoutil reads two numbers; a wordlist that takes longer is locked or broken, and the
// filter is left to report it.
constexpr milliseconds kProbeTimeout{2000};
// A registration killed by the time-out gets this long after SIGTERM to close the
// wordlist before SIGKILL.
constexpr milliseconds kTermGrace{1000};
// One answer line is "S 0.999069" or "H 3.87993e-07"; more than this per header is a
// flood, not an answer.
constexpr size_t kAnswerBytesPerHeader = 64;

struct RunResult {
    enum Outcome { Finished, SpawnFailed, TimedOut, Flooded, Aborted } outcome = Finished;
    int status = 0;  // waitpid()'s, when Finished
    std::string out;
};

// Kills the child's process group (a wrapper script's children with it) and reaps the
// child, so that nothing is left running and no zombie stays behind. `gentle`: SIGTERM
// first, for a process that writes the wordlist.
void KillAndReap(pid_t pid, bool gentle)
{
    if (gentle) {
        ::kill(-pid, SIGTERM);
        const auto until = Clock::now() + kTermGrace;
        while (Clock::now() < until) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) {
                ::kill(-pid, SIGKILL);  // whatever the group still holds
                return;
            }
            ::poll(nullptr, 0, 10);
        }
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Runs `argv` (argv[0] the program's path; no shell) with `input` on its standard input,
// collecting its standard output up to `outCap` bytes and discarding its standard error.
// Both directions are polled, so neither side can block the other on a full pipe. Ends
// early, killing the process, at `timeout`, when the output passes `outCap`, or when one
// of `abortFds` (eventfds) becomes readable. Called on a thread whose SIGPIPE is blocked.
RunResult RunPiped(const std::vector<std::string>& argv, std::string_view input,
                   milliseconds timeout, size_t outCap, std::initializer_list<int> abortFds,
                   bool gentle)
{
    RunResult result;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return {RunResult::SpawnFailed, 0, {}};
    Fd inRead(in[0]), inWrite(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return {RunResult::SpawnFailed, 0, {}};
    Fd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return {RunResult::SpawnFailed, 0, {}};
    Fd errRead(err[0]), errWrite(err[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that a time-out kills whatever it started too; the signal
    // mask and SIGPIPE as a freshly started program expects them.
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return {RunResult::SpawnFailed, 0, {}};
    inRead.Reset();
    outWrite.Reset();
    errWrite.Reset();
    ::fcntl(inWrite.Get(), F_SETFL, O_NONBLOCK);
    ::fcntl(outRead.Get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.Get(), F_SETFL, O_NONBLOCK);
    if (input.empty()) inWrite.Reset();

    const auto deadline = Clock::now() + timeout;
    char buffer[65536];
    const auto stop = [&](RunResult::Outcome why) {
        KillAndReap(pid, gentle);
        result.outcome = why;
        return result;
    };
    while (outRead.Get() >= 0 || errRead.Get() >= 0) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return stop(RunResult::TimedOut);
        std::vector<pollfd> fds;
        for (int fd : abortFds)
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        const size_t firstPipe = fds.size();
        if (inWrite.Get() >= 0) fds.push_back({inWrite.Get(), POLLOUT, 0});
        if (outRead.Get() >= 0) fds.push_back({outRead.Get(), POLLIN, 0});
        if (errRead.Get() >= 0) fds.push_back({errRead.Get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) return stop(RunResult::Aborted);
        if (ready <= 0) continue;
        for (size_t i = 0; i < firstPipe; ++i)
            if (fds[i].revents) return stop(RunResult::Aborted);
        for (size_t i = firstPipe; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int fd = fds[i].fd;
            if (fd == inWrite.Get()) {
                const ssize_t n = ::write(fd, input.data(), input.size());
                if (n > 0) input.remove_prefix(static_cast<size_t>(n));
                // EPIPE: it stopped reading; what it says (or its status) tells why.
                if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) inWrite.Reset();
                continue;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                (fd == outRead.Get() ? outRead : errRead).Reset();
                continue;
            }
            if (fd == outRead.Get()) {
                result.out.append(buffer, static_cast<size_t>(n));
                if (result.out.size() > outCap) return stop(RunResult::Flooded);
            }
        }
    }
    inWrite.Reset();
    // Both pipes closed: it is ending. Wait for it within what is left of the time-out.
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result.status = status;
            return result;
        }
        if (r < 0 && errno != EINTR) return result;
        if (Clock::now() >= deadline) return stop(RunResult::TimedOut);
        std::vector<pollfd> fds;
        for (int fd : abortFds)
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 5) > 0) return stop(RunResult::Aborted);
    }
}

// Reads "S|H|U SCORE" lines, one per header; false on anything else.
bool ParseScores(const std::string& out, const QList<quint64>& ids,
                 QList<QPair<quint64, float>>& scores)
{
    std::string_view rest = out;
    for (quint64 id : ids) {
        const size_t eol = rest.find('\n');
        if (eol == std::string_view::npos) return false;
        const std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 1);
        if (line.size() < 3 || (line[0] != 'S' && line[0] != 'H' && line[0] != 'U') ||
            line[1] != ' ')
            return false;
        double score = 0;
        const auto [end, ec] = std::from_chars(line.data() + 2, line.data() + line.size(), score);
        if (ec != std::errc() || end != line.data() + line.size() || !std::isfinite(score) ||
            score < 0 || score > 1)
            return false;
        scores.append({id, static_cast<float>(score)});
    }
    return rest.empty();
}

FilterFailure FailureOf(const RunResult& run)
{
    switch (run.outcome) {
        case RunResult::TimedOut:
            return FilterFailure::TimedOut;
        case RunResult::Flooded:
            return FilterFailure::OutputGarbled;
        case RunResult::SpawnFailed:
        case RunResult::Aborted:
            return FilterFailure::ExitError;
        case RunResult::Finished:
            break;
    }
    if (WIFSIGNALED(run.status)) return FilterFailure::Crashed;
    return FilterFailure::ExitError;
}

// bogofilter's exit status: 0 spam, 1 ham, 2 unsure (of the last message), 3 error.
bool ExitedWell(const RunResult& run)
{
    return run.outcome == RunResult::Finished && WIFEXITED(run.status) &&
           WEXITSTATUS(run.status) <= 2;
}

}  // namespace

// One thread runs the queued jobs, one process at a time, in order: a registration
// queued before a batch is in the wordlist when the batch is scored. A thread of our own
// with posix_spawn and poll() rather than QProcess: QProcess needs an event loop in the
// thread that owns it and offers no way to kill a process group, and a wrapper script's
// children must not outlive a time-out.
struct TBogofilter::Worker {
    struct Job {
        bool classify = true;
        quint64 generation = 0;  // classify: TBogofilter::generation_ when queued
        QList<quint64> ids;      // classify: the batch; register: one id
        std::vector<std::string> argv;
        std::string input;
        milliseconds timeout{0};
    };

    explicit Worker(TBogofilter* owner) : owner(owner)
    {
        cancelFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        stopFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            jobs.clear();
        }
        Signal(stopFd.Get());
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    static void Signal(int fd)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
    static void Drain(int fd)
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
    }

    void Queue(Job job)
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            if (!thread.joinable()) thread = std::thread([this] { Run(); });
        }
        wake.notify_one();
    }

    // Drops the queued batches and kills the running one; returns once it is reaped.
    void CancelBatches()
    {
        std::unique_lock lock(mutex);
        std::erase_if(jobs, [](const Job& job) { return job.classify; });
        if (!classifying) return;
        Signal(cancelFd.Get());
        idle.wait(lock, [this] { return !classifying; });
    }

    void Run()
    {
        // A bogofilter that stops reading must not kill the program: write() says EPIPE.
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
                classifying = job.classify;
                Drain(cancelFd.Get());
            }
            if (job.classify)
                RunBatch(job);
            else
                RunRegistration(job);
            // SIGPIPE raised by a write to a closed pipe stays pending while blocked.
            timespec zero{};
            while (sigtimedwait(&pipeOnly, nullptr, &zero) > 0) {
            }
            {
                std::lock_guard lock(mutex);
                classifying = false;
                Drain(cancelFd.Get());
            }
            idle.notify_all();
        }
    }

    void RunBatch(const Job& job)
    {
        const RunResult run =
            RunPiped(job.argv, job.input, job.timeout,
                     static_cast<size_t>(job.ids.size()) * kAnswerBytesPerHeader + 4096,
                     {cancelFd.Get(), stopFd.Get()}, false);
        if (run.outcome == RunResult::Aborted) return;
        QList<QPair<quint64, float>> scores;
        int failure = -1;
        if (!ExitedWell(run))
            failure = static_cast<int>(FailureOf(run));
        else if (!ParseScores(run.out, job.ids, scores))
            failure = static_cast<int>(FilterFailure::OutputGarbled);
        TBogofilter* const target = owner;
        QMetaObject::invokeMethod(
            owner,
            [target, generation = job.generation, scores = std::move(scores), failure] {
                target->Deliver(generation, scores, failure);
            },
            Qt::QueuedConnection);
    }

    void RunRegistration(const Job& job)
    {
        const RunResult run =
            RunPiped(job.argv, job.input, job.timeout, 1 << 20, {stopFd.Get()}, true);
        if (run.outcome == RunResult::Aborted) return;
        const bool ok = ExitedWell(run);
        TBogofilter* const target = owner;
        const quint64 id = job.ids.value(0);
        QMetaObject::invokeMethod(
            owner, [target, id, ok] { emit target->Registered(id, ok); }, Qt::QueuedConnection);
    }

    TBogofilter* const owner;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool stopping = false;
    bool classifying = false;
    Fd cancelFd;  // kills a running batch (Cancel)
    Fd stopFd;    // kills whatever runs (destruction)
    std::thread thread;
};

TBogofilter::TBogofilter(QObject* parent, QString program, QString wordlistDir)
    : QObject(parent),
      program_(program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("bogofilter"))
                                 : std::move(program)),
      wordlistDir_(std::move(wordlistDir)),
      worker_(std::make_unique<Worker>(this))
{
    qRegisterMetaType<ovrilo::triage::FilterFailure>();
    if (wordlistDir_.isEmpty()) {
        wordlistDir_ = qEnvironmentVariable("BOGOFILTER_DIR");
        if (wordlistDir_.isEmpty())
            wordlistDir_ = QDir::homePath() + QStringLiteral("/.bogofilter");
    }
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(kBatchDelay);
    connect(&batchTimer_, &QTimer::timeout, this, &TBogofilter::SendBatch);
}

TBogofilter::~TBogofilter()
{
    // Kills and reaps whatever runs before the object goes; results already posted die
    // with it (Qt drops the events of a deleted receiver).
    worker_.reset();
}

FilterState TBogofilter::Probe() const
{
    const QFileInfo program(program_);
    if (program_.isEmpty() || !program.isFile() || !program.isExecutable())
        return FilterState::Missing;
    if (!QFileInfo(wordlistDir_ + QStringLiteral("/wordlist.db")).isFile())
        return FilterState::NoWordlist;
    // bogoutil, from the same installation, tells whether the wordlist has learnt any
    // message: an untrained one answers 0.5 for everything, which must change nothing.
    QString bogoutil = program.absolutePath() + QStringLiteral("/bogoutil");
    if (!QFileInfo(bogoutil).isExecutable())
        bogoutil = QStandardPaths::findExecutable(QStringLiteral("bogoutil"));
    if (bogoutil.isEmpty()) return FilterState::Ready;
    // The probe runs on the caller's thread; a pipe write never happens (no input), so
    // SIGPIPE cannot arise.
    const RunResult run =
        RunPiped({bogoutil.toStdString(), "-w", wordlistDir_.toStdString(), ".MSG_COUNT"}, {},
                 kProbeTimeout, 1 << 16, {}, false);
    if (run.outcome != RunResult::Finished || !WIFEXITED(run.status) ||
        WEXITSTATUS(run.status) != 0)
        return FilterState::Ready;  // cannot tell; the filter itself will say what is wrong
    const size_t at = run.out.find(".MSG_COUNT");
    if (at == std::string::npos) return FilterState::Ready;
    unsigned long long spam = 0, ham = 0;
    const char* p = run.out.c_str() + at + 10;
    const char* end = run.out.c_str() + run.out.size();
    while (p < end && *p == ' ') ++p;
    auto r = std::from_chars(p, end, spam);
    if (r.ec != std::errc()) return FilterState::Ready;
    p = r.ptr;
    while (p < end && *p == ' ') ++p;
    if (std::from_chars(p, end, ham).ec != std::errc()) return FilterState::Ready;
    return spam + ham > 0 ? FilterState::Ready : FilterState::NoWordlist;
}

void TBogofilter::Classify(quint64 id, const std::vector<std::string>& headerLines)
{
    AppendMboxEntry(pending_, headerLines);
    pendingIds_.append(id);
    if (pendingIds_.size() >= batchSize_)
        SendBatch();
    else if (!batchTimer_.isActive())
        batchTimer_.start();
}

void TBogofilter::Flush()
{
    SendBatch();
}

void TBogofilter::SendBatch()
{
    batchTimer_.stop();
    // An empty mbox still gets one answer line from bogofilter: never send one.
    if (pendingIds_.isEmpty()) return;
    Worker::Job job;
    job.classify = true;
    job.generation = generation_;
    job.ids = std::move(pendingIds_);
    job.input = std::move(pending_);
    job.argv = {program_.toStdString(), "-d", wordlistDir_.toStdString(), "-M", "-T"};
    job.timeout = timeout_;
    pendingIds_.clear();
    pending_.clear();
    worker_->Queue(std::move(job));
}

void TBogofilter::Cancel()
{
    ++generation_;
    batchTimer_.stop();
    pending_.clear();
    pendingIds_.clear();
    worker_->CancelBatches();
}

void TBogofilter::Deliver(quint64 generation, QList<QPair<quint64, float>> scores, int failure)
{
    if (generation != generation_) return;
    if (failure >= 0)
        emit Failed(static_cast<FilterFailure>(failure));
    else
        emit Scored(std::move(scores));
}

QStringList TBogofilter::RegisterArguments(Mark from, Mark to)
{
    if (from == to) return {};
    QString flags;
    if (from == Mark::Spam) flags += QLatin1Char('S');
    if (from == Mark::Ham) flags += QLatin1Char('N');
    if (to == Mark::Spam) flags += QLatin1Char('s');
    if (to == Mark::Ham) flags += QLatin1Char('n');
    return {QLatin1Char('-') + flags};
}

void TBogofilter::Register(quint64 id, const std::vector<std::string>& headerLines, Mark from,
                           Mark to)
{
    const QStringList flags = RegisterArguments(from, to);
    if (flags.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, id] { emit Registered(id, true); }, Qt::QueuedConnection);
        return;
    }
    Worker::Job job;
    job.classify = false;
    job.ids = {id};
    // Without -M bogofilter reads the one entry as one message, its "From -" line
    // tokenized as when the entry is scored in a batch.
    AppendMboxEntry(job.input, headerLines);
    job.argv = {program_.toStdString(), "-d", wordlistDir_.toStdString(),
                flags.first().toStdString()};
    job.timeout = timeout_;
    worker_->Queue(std::move(job));
}

}  // namespace ovrilo::triage
