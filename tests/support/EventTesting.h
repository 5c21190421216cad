// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Actions a test runs while a call of the client waits, as a click or a timer of the
// program would come in the middle of the wait: the client's waits run the event loop,
// and nothing else runs it in these tests, so an action scheduled on the event loop
// before the call comes while the call waits. Each action fires on what it needs to have
// happened (what the server has received, what the window shows), never after a fixed
// time: a loaded machine only makes it come later, a quick one sooner.

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/ScriptedServer.h"

namespace ovrilo::test {

// How long an action waits for its condition: far above anything a passing test needs,
// so only a fault ever reaches it.
inline constexpr int kWhenBoundMs = 10000;

namespace detail {

// Looks at `ready()` from the event loop every `intervalMs` (0: at every turn) and runs
// `action` once it holds; see When().
inline void RunWhen(QObject* scope, std::string what, std::function<bool()> ready,
                    std::function<void()> action, int intervalMs)
{
    auto* poll = new QTimer(scope);
    auto ran = std::make_shared<bool>(false);
    QObject::connect(poll, &QObject::destroyed, [ran, what] {
        if (!*ran)
            ADD_FAILURE() << "The test ended while waiting for " << what
                          << ": the action never ran";
    });
    QElapsedTimer since;
    since.start();
    QObject::connect(poll, &QTimer::timeout, scope,
                     [poll, ran, since, what = std::move(what), ready = std::move(ready),
                      action = std::move(action)] {
                         const bool met = ready();
                         if (!met && since.elapsed() < kWhenBoundMs) return;
                         poll->stop();
                         *ran = true;
                         if (!met)
                             ADD_FAILURE()
                                 << "Waited " << kWhenBoundMs << " ms in vain for " << what;
                         // The action may end `scope`, and this handler with it.
                         const std::function<void()> run = action;
                         run();
                     });
    poll->start(intervalMs);
}

}  // namespace detail

// Runs `action` from the event loop once `ready()` holds, looked at every 2 ms. The test
// fails, naming `what`, should it not hold within kWhenBoundMs (the action then runs all
// the same, so a wait that only the action ends does not outlast the test), or should
// the test end before the action ran (a wait ended otherwise, say by the client's own
// time-out, must not pass for one the action ended). Dropped with `scope`, so nothing is
// left behind to fire in the next test.
inline void When(QObject* scope, std::string what, std::function<bool()> ready,
                 std::function<void()> action)
{
    detail::RunWhen(scope, std::move(what), std::move(ready), std::move(action), 2);
}

// When() for the commonest condition: the server has received `bytes` (a command the
// client then waits on, or the whole dialogue up to it).
inline void WhenSeen(QObject* scope, const ScriptedServer& server, const std::string& bytes,
                     std::function<void()> action)
{
    std::string shown;
    for (char c : bytes) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    When(
        scope, "the server to receive \"" + shown + "\"",
        [&server, bytes] { return server.Received().find(bytes) != std::string::npos; },
        std::move(action));
}

// Runs `action` at the first turn of the event loop: for a call made right after this
// that waits only once (a read with nothing sent), that turn is inside its wait.
inline void AtFirstTurn(QObject* scope, std::function<void()> action)
{
    detail::RunWhen(
        scope, "the first turn of the event loop", [] { return true; }, std::move(action), 0);
}

}  // namespace ovrilo::test
