// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The waits of the line connection: a call that cannot go on until the socket is ready
// runs the thread's event loop until the socket's notifier, the time-out timer, a
// cancel, the destruction of this object or the application's quit wakes it. Waits
// nest (a handler run during one may start another); every one of them is woken
// together. The window stays alive meanwhile, and nothing spins.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "wait/EventWait.h"

class QSocketNotifier;
class TThreadTimer;

namespace ovrilo::net {

// The line connection speaks of its waits in the primitive's own terms.
using ovrilo::wait::EventWait;
using ovrilo::wait::Wake;

class LineWaits : public QObject {
    Q_OBJECT
public:
    // What a wait waits for on the watched socket.
    enum class For { Nothing, Readable, Writable, ConnectCompleted, WritableOrReadable };

    // What the owner is told; each may be unset.
    struct Handlers {
        // A status text for the owner's report (the time-out timer's steps).
        std::function<void(uint8_t level, const std::string& text)> status;
        // The milliseconds each single wait may last, read when it starts; 0: no limit.
        std::function<int()> timeOutMs;
        // The time-out ran out during a wait. The owner ends the wait (RequestCancel).
        std::function<void()> timedOut;
    };

    explicit LineWaits(Handlers handlers);
    ~LineWaits() override;
    LineWaits(const LineWaits&) = delete;
    LineWaits& operator=(const LineWaits&) = delete;

    // The socket the notifiers watch; -1: none (they stay off).
    void Watch(int fd);
    // Between waits, the read notifier watches for the peer (for its close).
    void SetIdleWatch(bool on);
    // Sets the notifiers for the innermost wait, or for the idle watch between waits.
    void Arm();

    // Blocks in the event loop until the awaited notification, a cancel, the time-out,
    // the destruction of this object or the application's quit wakes it. `inputHeld`:
    // input is received already that no notifier will announce; a read then ends after
    // one pass of the event loop. After Wake::Destroyed the caller must not touch its
    // owner again.
    Wake Wait(For what, bool inputHeld = false);
    // Ends every wait in progress with `reason`.
    void WakeAll(Wake reason);
    // Runs `work` on a thread of its own while the caller waits for it as for the
    // socket: a cancel, the time-out, the destruction of this object and the
    // application's quit end the wait, with EAbortError `abortText`. The work then
    // finishes in the background with nobody waiting for it: it must own everything it
    // touches.
    void RunAside(std::function<void()> work, const char* abortText);

    // The socket's notifications for the endpoint: readable with no wait for it (the
    // idle watch), and writable while a wait is for a connect (told before the waits are
    // woken, so that they find the outcome).
    void SetSocketHandlers(std::function<void()> idleReadable,
                           std::function<void()> connectCompleted);

    // A cancel: asked until the call that meets it takes it. RequestCancel wakes every
    // wait; CancelOnQuit is for the wait that found the event loop ended.
    void RequestCancel();
    void CancelOnQuit() { cancelRequested_ = true; }
    bool CancelRequested() const { return cancelRequested_; }
    void ClearCancel() { cancelRequested_ = false; }

    // The time-out of one call: armed by its first wait, not by StartTimer (most calls
    // never wait), and counted from the call's start.
    void StartTimer();
    void StopTimer();
    // Counts the call from `start` (it slept in the socket before its first wait).
    void NoteCallStart(std::chrono::steady_clock::time_point start) { timerStart_ = start; }
    bool TimedOut() const { return timedOut_; }
    void MarkTimedOut() { timedOut_ = true; }
    // No more time-outs: the owner is going.
    void Retire();

    // When a wait last ended: the event loop's last turn.
    std::chrono::steady_clock::time_point LastTurn() const { return lastTurn_; }

    // StartTimer for the life of one call, StopTimer on every way out (unless the
    // waits were destroyed meanwhile).
    class TimerScope {
    public:
        explicit TimerScope(LineWaits& waits) : waits_(&waits) { waits.StartTimer(); }
        ~TimerScope()
        {
            if (waits_) waits_->StopTimer();
        }
        TimerScope(const TimerScope&) = delete;
        TimerScope& operator=(const TimerScope&) = delete;

    private:
        QPointer<LineWaits> waits_;
    };

private:
    void OnReadable();
    void OnWritable();
    void Status(uint8_t level, const std::string& text);

    Handlers handlers_;
    std::function<void()> idleReadable_;
    std::function<void()> connectCompleted_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    TThreadTimer* timer_ = nullptr;
    bool watching_ = false;
    bool idleWatch_ = false;
    bool cancelRequested_ = false;
    bool timedOut_ = false;
    EventWait* wait_ = nullptr;  // the innermost active wait
    For waitFor_ = For::Nothing;
    std::chrono::steady_clock::time_point lastTurn_{};
    // The call's start, taken by its first wait unless noted already; the zero time
    // point means not noted.
    std::chrono::steady_clock::time_point timerStart_{};
    bool timerPending_ = false;
};

}  // namespace ovrilo::net
