// SPDX-License-Identifier: GPL-3.0-or-later
#include "wait/EventWait.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace ovrilo::wait {

Wake EventWait::Run()
{
    if (reason_ != Wake::None) return reason_;
    loop_.exec();
    return reason_ == Wake::None ? Wake::Quit : reason_;
}

Wake EventWait::Run(QDeadlineTimer deadline)
{
    if (reason_ != Wake::None) return reason_;
    if (deadline.isForever()) return Run();
    // A precise timer: a coarse one may fire a few percent early, and a deadline that
    // comes early cuts short a command that would have finished in time.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop_, [this] {
        if (reason_ == Wake::None) WakeUp(Wake::TimedOut);
    });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(deadline.remainingTimeAsDuration(), std::chrono::nanoseconds::zero()));
    timer.start(left);
    return Run();
}

void EventWait::WakeUp(Wake reason)
{
    if (reason_ != Wake::Destroyed) reason_ = reason;
    loop_.quit();
}

void EventWait::WakeOnDestroyed(const QObject* object)
{
    // The loop is the connection's context: the connection ends with this wait, so an
    // object that outlives it never calls into a wait that is gone.
    QObject::connect(object, &QObject::destroyed, &loop_, [this] { WakeUp(Wake::Destroyed); });
}

}  // namespace ovrilo::wait
