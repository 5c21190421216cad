// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TThreadTimer: the time-out timer of the line connection.

#include <QObject>

#include "net/NotifyEvents.h"

class QTimerEvent;

// A repeating timer on the creating thread; ticks arrive only while it runs events.
class TThreadTimer : public QObject {
    Q_OBJECT
public:
    explicit TThreadTimer(QObject* owner = nullptr);
    ~TThreadTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned value);
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

protected:
    void timerEvent(QTimerEvent* event) override;
    virtual void Timer();

private:
    void UpdateTimer();

    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
    int timerId_ = 0;
};
