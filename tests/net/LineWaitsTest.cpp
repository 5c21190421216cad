// SPDX-License-Identifier: GPL-3.0-or-later
// The waits of the line connection on their own, over a local socket pair: what ends a
// wait and what it reports, nested waits, the idle watch, and work run aside.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/LineWaits.h"
#include "tests/net/NetTesting.h"

using ovrilo::net::LineWaits;
using ovrilo::net::Wake;
using ovrilo::test::AtFirstTurn;
using ovrilo::test::ErrorOf;
using ovrilo::test::ProcessEventsUntil;

namespace {

// Two connected local sockets: the waits watch `ours`, the test writes into `theirs`.
struct SocketPair {
    int ours = -1;
    int theirs = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            ADD_FAILURE() << "no socket pair";
        ours = fds[0];
        theirs = fds[1];
    }
    ~SocketPair()
    {
        ::close(ours);
        ::close(theirs);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
};

// The waits as the connection holds them: a time-out of `timeOutMs` (0: none) that,
// when it runs out, marks the time-out and cancels, as the connection does.
class Waits : public ::testing::Test {
protected:
    void Make(int timeOutMs = 0)
    {
        LineWaits::Handlers handlers;
        handlers.timeOutMs = [timeOutMs] { return timeOutMs; };
        handlers.timedOut = [this] {
            ++timeOuts;
            waits->StopTimer();
            waits->MarkTimedOut();
            waits->RequestCancel();
        };
        handlers.status = [this](uint8_t, const std::string& text) { statuses += text + "|"; };
        waits = std::make_unique<LineWaits>(std::move(handlers));
    }
    void SetUp() override { Make(); }
    // Runs work aside that only ends when released, and gives what the wait for it
    // raised. The work is released afterwards and ends in the background, owning what it
    // touches, while the waits may be gone already.
    std::string ErrorOfWorkAsideThatHangs()
    {
        auto release = std::make_shared<std::atomic<bool>>(false);
        LineWaits* running = waits.get();
        const std::string error = ErrorOf([&] {
            running->RunAside(
                [release] {
                    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                "aside aborted");
        });
        *release = true;
        return error;
    }

    QObject scope;
    SocketPair pair;
    std::unique_ptr<LineWaits> waits;
    int timeOuts = 0;
    std::string statuses;
};

// What ends the one wait of a row, and what the wait then reports.
struct EndCase {
    const char* name;
    LineWaits::For waitFor;
    // Run at the wait's first turn of the event loop, on the waits and the pair.
    std::function<void(std::unique_ptr<LineWaits>&, SocketPair&)> end;
    Wake expected;
};

std::ostream& operator<<(std::ostream& out, const EndCase& c)
{
    return out << c.name;
}

class WaitEnds : public Waits, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WaitEnds, WithItsReason)
{
    const EndCase& c = GetParam();
    waits->Watch(pair.ours);
    AtFirstTurn(&scope, [&] { c.end(waits, pair); });
    EXPECT_EQ(waits->Wait(c.waitFor), c.expected);
}

const EndCase kEndCases[] = {
    {"bytes_arrive_for_a_read", LineWaits::For::Readable,
     [](auto&, SocketPair& p) { ASSERT_EQ(::write(p.theirs, "x", 1), 1); }, Wake::Ready},
    {"room_to_send", LineWaits::For::Writable, [](auto&, SocketPair&) {}, Wake::Ready},
    {"cancel", LineWaits::For::Readable, [](auto& w, SocketPair&) { w->RequestCancel(); },
     Wake::Cancelled},
    {"owner_destroyed", LineWaits::For::Readable, [](auto& w, SocketPair&) { w.reset(); },
     Wake::Destroyed},
    {"woken_ready_by_its_owner", LineWaits::For::Nothing,
     [](auto& w, SocketPair&) { w->WakeAll(Wake::Ready); }, Wake::Ready},
};

INSTANTIATE_TEST_SUITE_P(Reasons, WaitEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Waits, ReadWithoutBytesDoesNotEndBeforeTheyCome)
{
    waits->Watch(pair.ours);
    bool wrote = false;
    // Several turns pass without bytes; only then does the peer write.
    QTimer::singleShot(50, &scope, [&] {
        wrote = true;
        ASSERT_EQ(::write(pair.theirs, "x", 1), 1);
    });
    EXPECT_EQ(waits->Wait(LineWaits::For::Readable), Wake::Ready);
    EXPECT_TRUE(wrote);
}

TEST_F(Waits, InputHeldEndsAReadAfterOneTurnWithoutTheSocket)
{
    waits->Watch(pair.ours);  // nothing written: the socket never becomes readable
    EXPECT_EQ(waits->Wait(LineWaits::For::Readable, true), Wake::Ready);
}

TEST_F(Waits, TimeOutEndsTheWaitAsACancelAndIsReported)
{
    Make(30);
    waits->Watch(pair.ours);
    waits->StartTimer();
    EXPECT_FALSE(waits->TimedOut());
    EXPECT_EQ(waits->Wait(LineWaits::For::Readable), Wake::Cancelled);
    EXPECT_TRUE(waits->TimedOut());
    EXPECT_TRUE(waits->CancelRequested());
    EXPECT_EQ(timeOuts, 1);
    // The next call starts without the old time-out.
    waits->StartTimer();
    EXPECT_FALSE(waits->TimedOut());
    waits->StopTimer();
}

TEST_F(Waits, CallThatNeverWaitsNeverTimesOut)
{
    Make(1);
    {
        LineWaits::TimerScope call(*waits);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The timer was never armed, so no turn of the event loop can fire it late.
    ProcessEventsUntil([] { return false; }, 30);
    EXPECT_EQ(timeOuts, 0);
    EXPECT_FALSE(waits->TimedOut());
    EXPECT_EQ(statuses, "Timer On|Timer Off|");
}

TEST_F(Waits, TimerScopeOutlivingItsWaitsDoesNothing)
{
    auto call = std::make_unique<LineWaits::TimerScope>(*waits);
    waits.reset();
    call.reset();  // no crash, no status from a gone object
    EXPECT_EQ(statuses, "Timer On|");
}

TEST_F(Waits, ApplicationQuitEndsTheWaitAndEveryLaterOne)
{
    waits->Watch(pair.ours);
    Wake first = Wake::None;
    Wake second = Wake::None;
    // quit() only acts on a running application loop: wait inside one.
    QTimer::singleShot(0, &scope, [&] {
        AtFirstTurn(&scope, [] { QCoreApplication::quit(); });
        first = waits->Wait(LineWaits::For::Readable);
        second = waits->Wait(LineWaits::For::Readable);
    });
    QCoreApplication::exec();
    EXPECT_EQ(first, Wake::Quit);
    EXPECT_EQ(second, Wake::Quit);
}

TEST_F(Waits, EveryNestedWaitIsWokenAndTheOuterOneResumesItsOwnWatch)
{
    waits->Watch(pair.ours);
    Wake inner = Wake::None;
    AtFirstTurn(&scope, [&] {
        // A handler run by the outer wait starts another one.
        AtFirstTurn(&scope, [&] { waits->RequestCancel(); });
        inner = waits->Wait(LineWaits::For::Writable);
    });
    EXPECT_EQ(waits->Wait(LineWaits::For::Readable), Wake::Cancelled);
    EXPECT_EQ(inner, Wake::Cancelled);
}

TEST_F(Waits, DestructionDuringANestedWaitEndsBoth)
{
    Wake inner = Wake::None;
    AtFirstTurn(&scope, [&] {
        AtFirstTurn(&scope, [&] { waits.reset(); });
        inner = waits->Wait(LineWaits::For::Nothing);
    });
    EXPECT_EQ(waits->Wait(LineWaits::For::Nothing), Wake::Destroyed);
    EXPECT_EQ(inner, Wake::Destroyed);
}

TEST_F(Waits, IdleWatchTellsBytesBetweenWaitsOnlyWhenOn)
{
    int told = 0;
    waits->SetSocketHandlers([&] { ++told; }, nullptr);
    waits->Watch(pair.ours);
    ASSERT_EQ(::write(pair.theirs, "x", 1), 1);
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(told, 0);

    waits->SetIdleWatch(true);
    EXPECT_TRUE(ProcessEventsUntil([&] { return told > 0; }));
    // The watch stands down once it has told (the bytes are still unread).
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(told, 1);
}

TEST_F(Waits, ConnectCompletionIsToldBeforeTheWaitEnds)
{
    bool told = false;
    bool toldFirst = false;
    waits->SetSocketHandlers(nullptr, [&] { told = true; });
    waits->Watch(pair.ours);  // a connected pair is writable at once
    const Wake w = waits->Wait(LineWaits::For::ConnectCompleted);
    toldFirst = told;
    EXPECT_EQ(w, Wake::Ready);
    EXPECT_TRUE(toldFirst);
}

TEST_F(Waits, ConnectCompletionHandlerThatDestroysTheWaitsEndsTheWait)
{
    waits->SetSocketHandlers(nullptr, [&] { waits.reset(); });
    waits->Watch(pair.ours);
    EXPECT_EQ(waits->Wait(LineWaits::For::ConnectCompleted), Wake::Destroyed);
}

TEST_F(Waits, WorkRunAsideIsAwaitedToItsEnd)
{
    std::atomic<bool> done = false;
    waits->RunAside(
        [&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            done = true;
        },
        "aside aborted");
    EXPECT_TRUE(done);
}

TEST_F(Waits, CancelDuringWorkRunAsideAbortsTheWaitAndIsTaken)
{
    AtFirstTurn(&scope, [&] { waits->RequestCancel(); });
    EXPECT_EQ(ErrorOfWorkAsideThatHangs(), "EAbortError: aside aborted");
    EXPECT_FALSE(waits->CancelRequested());
}

TEST_F(Waits, DestructionDuringWorkRunAsideAbortsTheWait)
{
    AtFirstTurn(&scope, [&] { waits.reset(); });
    EXPECT_EQ(ErrorOfWorkAsideThatHangs(), "EAbortError: aside aborted");
}

TEST_F(Waits, TimeOutDuringWorkRunAsideAbortsTheWait)
{
    Make(30);
    EXPECT_EQ(ErrorOfWorkAsideThatHangs(), "EAbortError: aside aborted");
    EXPECT_TRUE(waits->TimedOut());
}

}  // namespace
