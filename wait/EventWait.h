// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the line connection waits: a local event loop that sleeps until something
// wakes it (a socket notifier, the time-out timer, a lookup result, a cancel, the owner's
// destruction) and meanwhile delivers every pending user-interface event. A busy poll
// would keep a core at 100 % for as long as a slow server keeps the user waiting.

#include <QEventLoop>

namespace ovrilo::net {

enum class Wake {
    None,       // still waiting
    Ready,      // the awaited notification arrived
    Cancelled,  // a cancel, an abort or the time-out asked the wait to end
    Destroyed,  // the component that waits was destroyed by a handler meanwhile
    Quit,       // the application is quitting: no event loop runs any more
};

class EventWait {
public:
    // Waits nest (a handler run by one wait may start another); `outer` is the wait that
    // was active when this one began, so a destructor can end all of them.
    explicit EventWait(EventWait* outer) : outer_(outer) {}
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Blocks until Wake() is called; Quit when the loop ended without a reason, which is
    // what QCoreApplication::exit() does to every local loop, at once and from then on.
    Wake Run();

    // Ends the wait with `reason`. Destroyed is never overridden by a later reason.
    void WakeUp(Wake reason);

    EventWait* Outer() const { return outer_; }

private:
    QEventLoop loop_;
    Wake reason_ = Wake::None;
    EventWait* outer_;
};

}  // namespace ovrilo::net
