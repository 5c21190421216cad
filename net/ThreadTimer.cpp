// SPDX-License-Identifier: GPL-3.0-or-later
// TThreadTimer: the time-out timer of the line connection.

#include <QTimerEvent>
#include <algorithm>
#include <climits>

#include "core/Errors.h"
#include "net/ThreadTimer.h"

namespace {

// The platform timer takes its interval as an int of milliseconds.
constexpr unsigned kMaxTimerIntervalMs = INT_MAX;

const char* const kNoTimer = "No Timer";

}  // namespace

TThreadTimer::TThreadTimer(QObject* owner) : QObject(owner) {}

TThreadTimer::~TThreadTimer()
{
    if (timerId_ != 0) killTimer(timerId_);
}

void TThreadTimer::SetEnabled(bool value)
{
    if (value == enabled_) return;
    enabled_ = value;
    UpdateTimer();
}

void TThreadTimer::SetInterval(unsigned value)
{
    if (value == interval_) return;
    interval_ = value;
    UpdateTimer();
}

void TThreadTimer::SetOnTimer(TNotifyEvent handler)
{
    onTimer_ = std::move(handler);
    UpdateTimer();
}

void TThreadTimer::UpdateTimer()
{
    if (timerId_ != 0) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    if (interval_ != 0 && enabled_ && onTimer_) {
        const int ms = static_cast<int>(std::min(interval_, kMaxTimerIntervalMs));
        // Precise: a coarse timer may fire 5 % early, and the interval is a time-out.
        timerId_ = startTimer(ms, Qt::PreciseTimer);
        if (timerId_ == 0) throw Exception(kNoTimer);
    }
}

void TThreadTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timerId_)
        Timer();
    else
        QObject::timerEvent(event);
}

void TThreadTimer::Timer()
{
    if (onTimer_) onTimer_(this);
}
