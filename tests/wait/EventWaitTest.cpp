// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the program waits: what ends a wait and with which reason, a deadline that
// bounds it, waits started by handlers of other waits, the waiting object destroyed by a
// handler, and the program quitting during a wait or before one starts. Every handler here
// runs from the event loop that the wait under test runs, as a click or a reply would.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "wait/EventWait.h"

using ovrilo::wait::EventWait;
using ovrilo::wait::Wake;
using namespace std::chrono_literals;

namespace {

// Runs `action` from the event loop at its next turn, unless `scope` is gone by then.
void Soon(QObject* scope, std::function<void()> action)
{
    QTimer::singleShot(0, scope, std::move(action));
}

// A bound far beyond any wait these tests mean to end otherwise: reaching it is the fault.
const QDeadlineTimer kFar(10s);

struct EndCase {
    const char* name;
    // Sets up what ends `wait` (handlers on `scope`, an `owner` it watches) and runs it.
    std::function<Wake(EventWait& wait, QObject& scope, QObject*& owner)> run;
    Wake expected;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

const EndCase kEnds[] = {
    {"ReadyFromAHandler",
     [](EventWait& wait, QObject& scope, QObject*&) {
         Soon(&scope, [&] { wait.WakeUp(Wake::Ready); });
         return wait.Run(kFar);
     },
     Wake::Ready},
    {"CancelFromAHandler",
     [](EventWait& wait, QObject& scope, QObject*&) {
         Soon(&scope, [&] { wait.WakeUp(Wake::Cancelled); });
         return wait.Run();
     },
     Wake::Cancelled},
    {"ALaterReasonReplacesAnEarlierOne",
     [](EventWait& wait, QObject& scope, QObject*&) {
         Soon(&scope, [&] {
             wait.WakeUp(Wake::Ready);
             wait.WakeUp(Wake::Cancelled);
         });
         return wait.Run();
     },
     Wake::Cancelled},
    {"WokenBeforeItRunsEndsAtOnce",
     [](EventWait& wait, QObject&, QObject*&) {
         bool ran = false;
         QObject here;  // the handler goes unrun with it
         Soon(&here, [&] { ran = true; });
         wait.WakeUp(Wake::Cancelled);
         const Wake woke = wait.Run(kFar);
         EXPECT_FALSE(ran) << "the event loop ran although the wait had ended";
         return woke;
     },
     Wake::Cancelled},
    {"TheDeadlinePasses",
     [](EventWait& wait, QObject&, QObject*&) { return wait.Run(QDeadlineTimer(20ms)); },
     Wake::TimedOut},
    {"TheWaitingObjectDestroyedByAHandler",
     [](EventWait& wait, QObject& scope, QObject*& owner) {
         wait.WakeOnDestroyed(owner);
         Soon(&scope, [&] {
             delete owner;
             owner = nullptr;
         });
         return wait.Run(kFar);
     },
     Wake::Destroyed},
    {"DestroyedWinsOverALaterReason",
     [](EventWait& wait, QObject& scope, QObject*& owner) {
         wait.WakeOnDestroyed(owner);
         Soon(&scope, [&] {
             delete owner;
             owner = nullptr;
             wait.WakeUp(Wake::Ready);
         });
         return wait.Run();
     },
     Wake::Destroyed},
    {"DestroyedBeforeItRunsEndsAtOnce",
     [](EventWait& wait, QObject&, QObject*& owner) {
         wait.WakeOnDestroyed(owner);
         delete owner;
         owner = nullptr;
         return wait.Run(kFar);
     },
     Wake::Destroyed},
    {"ADeletionLaterDuringTheWait",
     [](EventWait& wait, QObject& scope, QObject*& owner) {
         wait.WakeOnDestroyed(owner);
         Soon(&scope, [&] {
             owner->deleteLater();
             owner = nullptr;
         });
         return wait.Run(kFar);
     },
     Wake::Destroyed},
};

class HowAWaitEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(HowAWaitEnds, WithTheReasonItWasWokenWith)
{
    const EndCase& c = GetParam();
    QObject scope;
    QObject* owner = new QObject;
    {
        EventWait wait;
        EXPECT_EQ(c.run(wait, scope, owner), c.expected);
        EXPECT_EQ(wait.Reason(), c.expected);
    }
    delete owner;
    // Nothing of the wait is left to fire: the event loop runs on without it.
    QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(, HowAWaitEnds, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Deadline, NeverEndsTheWaitEarlyAndEventsAreDeliveredMeanwhile)
{
    QObject scope;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &scope, [&] { ++ticks; });
    tick.start(1);
    EventWait wait;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(wait.Run(QDeadlineTimer(60ms)), Wake::TimedOut);
    EXPECT_GE(took.elapsed(), 60);
    EXPECT_GT(ticks, 0) << "the event loop did not run during the wait";
}

TEST(Deadline, OnePassedAlreadyStillDeliversWhatIsWaiting)
{
    QObject scope;
    bool ran = false;
    QMetaObject::invokeMethod(
        &scope, [&] { ran = true; }, Qt::QueuedConnection);
    EventWait wait;
    EXPECT_EQ(wait.Run(QDeadlineTimer(0ms)), Wake::TimedOut);
    EXPECT_TRUE(ran);
}

TEST(Deadline, DoesNotReplaceAReasonGivenFirst)
{
    // The outer wait is woken from inside an inner one that outlasts the outer's deadline:
    // the outer ends when the inner has, with the reason it was given in time.
    QObject scope;
    EventWait outer;
    Wake inner = Wake::None;
    Soon(&scope, [&] {
        EventWait wait(&outer);
        Soon(&scope, [&] { outer.WakeUp(Wake::Ready); });
        inner = wait.Run(QDeadlineTimer(80ms));
    });
    EXPECT_EQ(outer.Run(QDeadlineTimer(20ms)), Wake::Ready);
    EXPECT_EQ(inner, Wake::TimedOut);
}

TEST(Nesting, AHandlerWakesEveryWaitFromTheInnermostOutward)
{
    QObject scope;
    EventWait outer;
    std::vector<std::string> ended;
    Soon(&scope, [&] {
        EventWait inner(&outer);
        EXPECT_EQ(inner.Outer(), &outer);
        Soon(&scope, [&] {
            for (EventWait* w = &inner; w != nullptr; w = w->Outer()) w->WakeUp(Wake::Ready);
        });
        EXPECT_EQ(inner.Run(kFar), Wake::Ready);
        ended.push_back("inner");
    });
    EXPECT_EQ(outer.Run(kFar), Wake::Ready);
    ended.push_back("outer");
    EXPECT_EQ(ended, (std::vector<std::string>{"inner", "outer"}));
}

TEST(Nesting, AnOuterWaitWokenFromInsideEndsOnlyAfterTheInnerOne)
{
    QObject scope;
    EventWait outer;
    std::vector<std::string> ended;
    Soon(&scope, [&] {
        EventWait inner(&outer);
        Soon(&scope, [&] {
            outer.WakeUp(Wake::Cancelled);
            // The inner wait goes on: its own event still comes and ends it.
            Soon(&scope, [&] {
                ended.push_back("inner's event");
                inner.WakeUp(Wake::Ready);
            });
        });
        EXPECT_EQ(inner.Run(kFar), Wake::Ready);
        ended.push_back("inner");
    });
    EXPECT_EQ(outer.Run(kFar), Wake::Cancelled);
    ended.push_back("outer");
    EXPECT_EQ(ended, (std::vector<std::string>{"inner's event", "inner", "outer"}));
}

TEST(Nesting, TheWaitingObjectDestroyedInsideAnInnerWaitEndsBoth)
{
    QObject scope;
    auto* owner = new QObject;
    EventWait outer;
    outer.WakeOnDestroyed(owner);
    Wake inner = Wake::None;
    Soon(&scope, [&] {
        EventWait wait(&outer);
        wait.WakeOnDestroyed(owner);
        Soon(&scope, [&] { delete owner; });
        inner = wait.Run(kFar);
    });
    EXPECT_EQ(outer.Run(kFar), Wake::Destroyed);
    EXPECT_EQ(inner, Wake::Destroyed);
}

TEST(Destruction, AnObjectThatOutlivesTheWaitNoLongerReachesIt)
{
    QObject scope;
    auto* owner = new QObject;
    {
        EventWait wait;
        wait.WakeOnDestroyed(owner);
        Soon(&scope, [&] { wait.WakeUp(Wake::Ready); });
        EXPECT_EQ(wait.Run(), Wake::Ready);
    }
    delete owner;  // would write into the wait that is gone (the sanitizers see it)
}

// QCoreApplication::quit() acts on a running application loop only: each test runs its
// waits inside one, as the program does.
void InsideTheApplicationLoop(QObject* scope, std::function<void()> body)
{
    Soon(scope, std::move(body));
    QCoreApplication::exec();
}

TEST(Quit, EndsEveryRunningWaitAndLaterWaitsReturnAtOnce)
{
    QObject scope;
    Wake outer = Wake::None;
    Wake inner = Wake::None;
    Wake later = Wake::None;
    Wake laterBounded = Wake::None;
    bool handlerRanAfterQuit = false;
    InsideTheApplicationLoop(&scope, [&] {
        EventWait first;
        Soon(&scope, [&] {
            EventWait second(&first);
            Soon(&scope, [] { QCoreApplication::quit(); });
            inner = second.Run(kFar);
        });
        outer = first.Run(kFar);
        // Nothing would end these: no event loop runs any more.
        Soon(&scope, [&] { handlerRanAfterQuit = true; });
        EventWait afterQuit;
        later = afterQuit.Run();
        EventWait bounded;
        laterBounded = bounded.Run(kFar);
    });
    EXPECT_EQ(inner, Wake::Quit);
    EXPECT_EQ(outer, Wake::Quit);
    EXPECT_EQ(later, Wake::Quit);
    EXPECT_EQ(laterBounded, Wake::Quit);
    EXPECT_FALSE(handlerRanAfterQuit);
}

TEST(Quit, AReasonGivenBeforeTheQuitIsKept)
{
    QObject scope;
    Wake woke = Wake::None;
    InsideTheApplicationLoop(&scope, [&] {
        EventWait wait;
        Soon(&scope, [&] {
            wait.WakeUp(Wake::Cancelled);
            QCoreApplication::quit();
        });
        woke = wait.Run(kFar);
    });
    EXPECT_EQ(woke, Wake::Cancelled);
}

}  // namespace
