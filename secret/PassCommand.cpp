// SPDX-License-Identifier: GPL-3.0-or-later
#include "secret/PassCommand.h"

#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>

#include "wait/EventWait.h"

using ovrilo::wait::EventWait;
using ovrilo::wait::Wake;

namespace {

// How much of standard error is kept to find its last line: a chatty helper must not
// grow it without end.
constexpr qsizetype kErrorTailBytes = 8 * 1024;
// After the command was killed, how long its end is waited for in the rare case that the
// event loop can no longer run (the program is quitting).
constexpr int kReapMs = 2000;

// The last non-empty line of `tail`, fit to be shown: control bytes become "?", and it is
// cut to a length a tooltip can hold.
std::string LastLine(const QByteArray& tail)
{
    QList<QByteArray> lines = tail.split('\n');
    QByteArray last;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty()) {
            last = line;
            break;
        }
    }
    std::string shown;
    for (const char c : last) {
        const auto b = static_cast<unsigned char>(c);
        shown.push_back(b < 0x20 || b == 0x7f ? '?' : c);
        if (shown.size() >= TPassCommand::kMaxShownErrorBytes) break;
    }
    return shown;
}

}  // namespace

TPassCommand::TPassCommand(QObject* parent) : QObject(parent) {}

TPassCommand::~TPassCommand()
{
    // Gone while Run waits (its owner was deleted from within the wait): the command is
    // killed, and Run returns without touching this object again.
    Cancel();
}

void TPassCommand::KillGroup()
{
    // The command runs in a session of its own, so its process group holds whatever it
    // started (a helper script's interpreter, a curl it called): all of it goes.
    if (process_ && process_->state() != QProcess::NotRunning) {
        const auto pid = static_cast<pid_t>(process_->processId());
        if (pid > 0) ::kill(-pid, SIGKILL);
        process_->kill();
    }
}

void TPassCommand::Cancel()
{
    if (!wait_) return;
    cancelled_ = true;
    KillGroup();
    wait_->WakeUp(Wake::Cancelled);
}

TPassCommand::Result TPassCommand::Run(const std::string& command)
{
    Result result;
    if (wait_) {
        result.outcome = Outcome::Failed;
        result.failure = "The password command is already running";
        return result;
    }
    QProcess process;
    process_ = &process;
    cancelled_ = false;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QString::fromLocal8Bit(command)});
    process.setStandardInputFile(QProcess::nullDevice());
    // No controlling terminal: a command that would prompt on the terminal fails instead of
    // waiting for input that never comes. Its own process group, so that it can be killed
    // whole.
    process.setChildProcessModifier([] { ::setsid(); });

    QByteArray firstLine;
    bool haveLine = false;
    bool tooLong = false;
    QByteArray errorTail;
    bool timedOut = false;
    bool failedToStart = false;

    auto readOut = [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        if (haveLine || tooLong) return;  // the rest is read only so that the command never blocks
        const qsizetype lf = bytes.indexOf('\n');
        firstLine += lf < 0 ? bytes : bytes.left(lf);
        if (static_cast<size_t>(firstLine.size()) > kMaxSecretBytes) {
            tooLong = true;
            firstLine.fill('\0');
            firstLine.clear();
        } else if (lf >= 0) {
            haveLine = true;
        }
    };
    auto readErr = [&] {
        errorTail += process.readAllStandardError();
        if (errorTail.size() > kErrorTailBytes) errorTail = errorTail.right(kErrorTailBytes);
    };

    // The wait in progress, for the handlers: they never reach it through this object,
    // which may be gone by the time they run.
    EventWait* current = nullptr;
    const auto wake = [&] {
        if (current) current->WakeUp(Wake::Ready);
    };
    // Declared after what the handlers use, so their connections end before it goes.
    QObject handlers;
    connect(&process, &QProcess::readyReadStandardOutput, &handlers, readOut);
    connect(&process, &QProcess::readyReadStandardError, &handlers, readErr);
    connect(&process, &QProcess::finished, &handlers, wake);
    connect(&process, &QProcess::errorOccurred, &handlers, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        failedToStart = true;
        wake();
    });
    // Runs one wait until the command ends, `deadline` passes, a cancel, the program's quit
    // or the destruction of this object. After Destroyed nothing of this object is touched.
    const auto awaitEnd = [&](QDeadlineTimer deadline) {
        EventWait wait;
        wait.WakeOnDestroyed(this);
        current = &wait;
        wait_ = &wait;
        const Wake woke =
            process.state() == QProcess::NotRunning ? Wake::Ready : wait.Run(deadline);
        current = nullptr;
        if (woke != Wake::Destroyed) wait_ = nullptr;
        return woke;
    };

    process.start(QIODevice::ReadOnly);
    Wake woke = awaitEnd(QDeadlineTimer(limitMs, Qt::PreciseTimer));
    if (woke == Wake::TimedOut) {
        timedOut = true;
        KillGroup();
    }
    // Killed (at the bound or by a cancel): its end comes soon, and is awaited in the event
    // loop too, so that the windows never freeze and what it printed meanwhile is read.
    if (woke == Wake::TimedOut || woke == Wake::Cancelled)
        woke = awaitEnd(QDeadlineTimer(kReapMs, Qt::PreciseTimer));
    if (woke == Wake::Destroyed) {
        if (process.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
            process.kill();
            process.waitForFinished(kReapMs);
        }
        firstLine.fill('\0');
        return result;  // Cancelled
    }
    // The wait ended without the command ending: the program is quitting.
    if (woke == Wake::Quit && process.state() != QProcess::NotRunning) cancelled_ = true;
    if (process.state() != QProcess::NotRunning) {
        // No event loop runs any more, or the killed command outlived its reaping bound.
        KillGroup();
        process.waitForFinished(kReapMs);
    }
    readOut();
    readErr();
    process_ = nullptr;

    const std::string stderrLine = LastLine(errorTail);
    const auto withError = [&](std::string text) {
        if (!stderrLine.empty()) text += "; its last error line: " + stderrLine;
        return text;
    };
    if (cancelled_) {
        result.outcome = Outcome::Cancelled;
    } else if (failedToStart) {
        result.outcome = Outcome::Failed;
        result.failure =
            "The password command could not be started: " + process.errorString().toStdString();
    } else if (timedOut) {
        result.outcome = Outcome::Failed;
        const std::string limit = limitMs % 1000 == 0 ? std::to_string(limitMs / 1000) + " seconds"
                                                      : std::to_string(limitMs) + " ms";
        result.failure =
            withError("The password command did not finish within " + limit + " and was stopped");
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = Outcome::Failed;
        result.failure = withError("The password command was ended by a signal");
    } else if (process.exitCode() != 0) {
        result.outcome = Outcome::Failed;
        result.failure = withError("The password command failed with exit status " +
                                   std::to_string(process.exitCode()));
    } else if (tooLong) {
        result.outcome = Outcome::Failed;
        result.failure = "The password command's first line is longer than " +
                         std::to_string(kMaxSecretBytes) + " bytes";
    } else {
        if (firstLine.endsWith('\r')) firstLine.chop(1);
        if (firstLine.isEmpty()) {
            result.outcome = Outcome::Failed;
            result.failure = withError("The password command printed nothing (exit status 0)");
        } else {
            result.outcome = Outcome::Secret;
            result.secret = firstLine.toStdString();
        }
    }
    firstLine.fill('\0');
    return result;
}
