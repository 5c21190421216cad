// SPDX-License-Identifier: GPL-3.0-or-later
// An account's password command, run for real through /bin/sh: its first line is the
// secret; a failure says its exit status and its last line on standard error, never what
// it printed on standard output; a hanging one is bounded and can be cancelled, and then
// nothing it started lives on.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <string>

#include "secret/PassCommand.h"
#include "tests/support/EventTesting.h"

namespace pt = ovrilo::test;
using Outcome = TPassCommand::Outcome;

namespace {

struct CommandCase {
    const char* name;
    const char* command;
    Outcome outcome;
    std::string secret;   // Secret only
    std::string failure;  // Failed only
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// "LEAK" marks what a command prints on standard output: never part of a failure.
const CommandCase kCases[] = {
    {"FirstLineIsTheSecret", "printf 'tok-123\\nLEAK\\n'", Outcome::Secret, "tok-123", ""},
    {"CrLfLineEnd", "printf 'tok-123\\r\\n'", Outcome::Secret, "tok-123", ""},
    {"LastLineWithoutLineEnd", "printf 'tok 4 5'", Outcome::Secret, "tok 4 5", ""},
    {"StandardErrorDoesNotCount", "echo noise >&2; echo tok", Outcome::Secret, "tok", ""},
    {"NoTerminalInput", "if read x; then echo typed; else echo no-input; fi", Outcome::Secret,
     "no-input", ""},
    {"FailsWithStatusAndLastErrorLine",
     "echo LEAK; echo 'first problem' >&2; echo 'token expired' >&2; exit 3", Outcome::Failed, "",
     "The password command failed with exit status 3; its last error line: token expired"},
    {"FailsWithoutErrorLine", "echo LEAK; exit 1", Outcome::Failed, "",
     "The password command failed with exit status 1"},
    {"NotFound", "/nonexistent/helper", Outcome::Failed, "",
     "The password command failed with exit status 127; its last error line: /bin/sh: 1: "
     "/nonexistent/helper: not found"},
    {"Silent", "true", Outcome::Failed, "", "The password command printed nothing (exit status 0)"},
    {"EmptyFirstLine", "printf '\\nLEAK\\n'; echo 'no token yet' >&2", Outcome::Failed, "",
     "The password command printed nothing (exit status 0); its last error line: no token yet"},
    {"KilledBySignal", "echo LEAK; kill -9 $$", Outcome::Failed, "",
     "The password command was ended by a signal"},
    {"ControlBytesInErrorLineShownSafely", "printf 'bad\\033[2Jline\\n' >&2; exit 2",
     Outcome::Failed, "",
     "The password command failed with exit status 2; its last error line: bad?[2Jline"},
};

class PassCommandCases : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PassCommandCases, GiveTheSecretOrSayWhy)
{
    const CommandCase& c = GetParam();
    TPassCommand command;
    const TPassCommand::Result r = command.Run(c.command);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.secret, c.secret);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.failure.find("LEAK"), std::string::npos);
    EXPECT_FALSE(command.Running());
}

INSTANTIATE_TEST_SUITE_P(, PassCommandCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// True while a process of this id is alive (a zombie waiting to be reaped is not).
bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

pid_t PidIn(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<pid_t>(f.readAll().trimmed().toInt());
}

// Runs the event loop until the process has ended: one killed with its process group is
// reaped by whoever inherited it, soon but not at once.
void ExpectGone(QObject& scope, pid_t pid)
{
    bool gone = false;
    pt::When(
        &scope, "the helper to end", [&] { return !Alive(pid); }, [&] { gone = true; });
    while (!gone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(Alive(pid));
}

// A command that starts a helper of its own and then waits for it: the helper's id is
// written to `pidFile` first.
std::string Hanging(const QString& pidFile)
{
    return "sleep 300 & echo $! > '" + pidFile.toStdString() + "'; wait";
}

TEST(PassCommandLimits, AHangingCommandIsStoppedAtTheBoundWithWhatItStarted)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    TPassCommand command;
    command.limitMs = 300;
    const TPassCommand::Result r = command.Run(Hanging(pidFile) + "; echo LEAK");
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.failure, "The password command did not finish within 300 ms and was stopped");
    const pid_t helper = PidIn(pidFile);
    ASSERT_GT(helper, 0);
    QObject scope;
    ExpectGone(scope, helper);
}

TEST(PassCommandLimits, CancelStopsAWaitingCommandAndWhatItStarted)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    TPassCommand command;
    QObject scope;
    // The event loop runs while the command waits: the cancel comes from it, as a click
    // on 取消 would.
    pt::When(
        &scope, "the command to start its helper", [&] { return PidIn(pidFile) > 0; },
        [&] { command.Cancel(); });
    const TPassCommand::Result r = command.Run(Hanging(pidFile));
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.secret, "");
    const pid_t helper = PidIn(pidFile);
    ExpectGone(scope, helper);
    // The object stays usable.
    EXPECT_EQ(command.Run("echo again").secret, "again");
}

// Its owner deleted from within the wait (a window closed as the program ends): Run comes
// back without touching the object, and the command is gone.
TEST(PassCommandLimits, DeletedWhileWaitingKillsTheCommand)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    auto* command = new TPassCommand;
    QObject scope;
    pt::When(
        &scope, "the command to start its helper", [&] { return PidIn(pidFile) > 0; },
        [&] { delete command; });
    const TPassCommand::Result r = command->Run(Hanging(pidFile));
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_EQ(r.secret, "");
    const pid_t helper = PidIn(pidFile);
    ExpectGone(scope, helper);
}

// The program quits while the command waits (its main window was closed): Run comes back
// at once with Cancelled, nothing it started lives on, and no later wait blocks either.
TEST(PassCommandLimits, QuittingWhileWaitingStopsTheCommand)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    TPassCommand command;
    QObject scope;
    TPassCommand::Result first;
    TPassCommand::Result later;
    // quit() acts on a running application loop only: Run is called inside one.
    QTimer::singleShot(0, &scope, [&] {
        pt::When(
            &scope, "the command to start its helper", [&] { return PidIn(pidFile) > 0; },
            [] { QCoreApplication::quit(); });
        first = command.Run(Hanging(pidFile));
        later = command.Run("sleep 300");
    });
    QCoreApplication::exec();
    EXPECT_EQ(first.outcome, Outcome::Cancelled);
    EXPECT_EQ(first.secret, "");
    EXPECT_EQ(later.outcome, Outcome::Cancelled);
    EXPECT_FALSE(command.Running());
    ExpectGone(scope, PidIn(pidFile));
}

TEST(PassCommandLimits, TheDefaultBoundIsTwoMinutes)
{
    EXPECT_EQ(TPassCommand().limitMs, 120'000);
}

}  // namespace
