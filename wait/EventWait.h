// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the program waits for something while the windows stay usable (the line
// connection, the password command, the browser sign-in): a local event loop that sleeps
// until something wakes it (a socket notifier, a process that ended, a reply, a cancel, the
// deadline, the waiting object's destruction) and meanwhile delivers every pending
// user-interface event. A busy poll would keep a core at 100 % for as long as a slow
// server keeps the user waiting.
//
// The rules, the same for every wait:
// - It ends with the first reason it is woken with, except that Destroyed overrides any
//   other: after Destroyed the caller must not touch the object that waited.
// - A reason given before Run (a cancel that came while the wait was set up) ends it at
//   once.
// - A deadline ends only a wait that nothing else woke, never earlier than it says.
// - Waits nest: a handler run by one wait may start another. An outer wait woken from
//   inside an inner one ends as soon as the inner one has ended.
// - QCoreApplication::exit() ends every running wait with Quit, and every wait started
//   after it returns Quit at once without running a handler: nothing would end it else.

#include <QDeadlineTimer>
#include <QEventLoop>

class QObject;

namespace ovrilo::wait {

enum class Wake {
    None,       // still waiting
    Ready,      // the awaited notification arrived
    Cancelled,  // a cancel, an abort or the caller's own time-out asked the wait to end
    Destroyed,  // the object that waits was destroyed by a handler meanwhile
    Quit,       // the application is quitting: no event loop runs any more
    TimedOut,   // the deadline given to Run passed first
};

class EventWait {
public:
    // `outer` is the wait that was active when this one began, so that whoever wakes the
    // innermost one can wake all of them (see Outer).
    explicit EventWait(EventWait* outer = nullptr) : outer_(outer) {}
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Blocks until WakeUp() is called; Quit when the loop ended without a reason, which is
    // what QCoreApplication::exit() does to every local loop, at once and from then on.
    Wake Run();
    // The same, bounded: TimedOut once `deadline` has passed with no other reason. A
    // deadline passed already still lets the events waiting now be delivered once.
    Wake Run(QDeadlineTimer deadline);

    // Ends the wait with `reason`. Destroyed is never overridden by a later reason.
    void WakeUp(Wake reason);

    // Ends the wait with Destroyed when `object` is destroyed while this wait exists (it
    // may be the object that waits; a destructor need not know its waits). Only while this
    // wait exists: the connection goes with it.
    void WakeOnDestroyed(const QObject* object);

    // Why the wait ended so far; None while it runs or before it was woken.
    Wake Reason() const { return reason_; }
    EventWait* Outer() const { return outer_; }

private:
    QEventLoop loop_;
    Wake reason_ = Wake::None;
    EventWait* outer_;
};

}  // namespace ovrilo::wait
