// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/LineWaits.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/LineErrors.h"
#include "net/ThreadTimer.h"

namespace ovrilo::net {

LineWaits::LineWaits(Handlers handlers) : handlers_(std::move(handlers))
{
    readNotifier_ = new QSocketNotifier(QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(QSocketNotifier::Write, this);
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { OnWritable(); });
    timer_ = new TThreadTimer(this);
    timer_->SetEnabled(false);
    timer_->SetOnTimer([this](QObject*) {
        if (handlers_.timedOut) handlers_.timedOut();
    });
}

LineWaits::~LineWaits()
{
    // A wait still running (in a frame further up) must learn that its owner is gone.
    WakeAll(Wake::Destroyed);
}

void LineWaits::Status(uint8_t level, const std::string& text)
{
    if (handlers_.status) handlers_.status(level, text);
}

void LineWaits::Watch(int fd)
{
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    watching_ = fd >= 0;
    if (watching_) {
        readNotifier_->setSocket(fd);
        writeNotifier_->setSocket(fd);
    }
    Arm();
}

void LineWaits::SetIdleWatch(bool on)
{
    idleWatch_ = on;
    Arm();
}

void LineWaits::Arm()
{
    bool read = false;
    bool write = false;
    if (watching_) {
        if (wait_ != nullptr) {
            read = waitFor_ == For::Readable || waitFor_ == For::WritableOrReadable;
            write = waitFor_ == For::Writable || waitFor_ == For::ConnectCompleted ||
                    waitFor_ == For::WritableOrReadable;
        } else {
            read = idleWatch_;
        }
    }
    // Level-triggered notifiers: one left on over unread bytes fires without end.
    readNotifier_->setEnabled(read);
    writeNotifier_->setEnabled(write);
}

Wake LineWaits::Wait(For what, bool inputHeld)
{
    QPointer<LineWaits> self(this);
    EventWait wait(wait_);
    const For outerWhat = waitFor_;
    wait_ = &wait;
    waitFor_ = what;
    if (timerPending_) {
        timerPending_ = false;
        const int timeOut = handlers_.timeOutMs ? handlers_.timeOutMs() : 0;
        if (timeOut > 0 && timer_ != nullptr && !timer_->Enabled()) {
            using namespace std::chrono;
            if (timerStart_ == steady_clock::time_point{}) timerStart_ = steady_clock::now();
            const auto spent =
                duration_cast<milliseconds>(steady_clock::now() - timerStart_).count();
            const long long left = std::max<long long>(1, timeOut - spent);
            timer_->SetInterval(static_cast<unsigned>(left));
            timer_->SetEnabled(true);
        }
    }
    Arm();
    // Input held already (a whole line received, bytes decrypted inside TLS) never wakes
    // the socket's notifier: the wait ends after one pass of the event loop instead.
    const bool reads = what == For::Readable || what == For::WritableOrReadable;
    if (reads && inputHeld)
        QMetaObject::invokeMethod(
            this, [this] { OnReadable(); }, Qt::QueuedConnection);
    const Wake reason = wait.Run();
    if (!self) return Wake::Destroyed;
    lastTurn_ = std::chrono::steady_clock::now();
    wait_ = wait.Outer();
    waitFor_ = outerWhat;
    Arm();
    return reason;
}

void LineWaits::WakeAll(Wake reason)
{
    // Every wait re-checks its own condition when woken, so waking one too many is
    // harmless, while a wait left asleep under a finished inner one would hang.
    for (EventWait* w = wait_; w != nullptr; w = w->Outer()) w->WakeUp(reason);
}

void LineWaits::SetSocketHandlers(std::function<void()> idleReadable,
                                  std::function<void()> connectCompleted)
{
    idleReadable_ = std::move(idleReadable);
    connectCompleted_ = std::move(connectCompleted);
}

void LineWaits::RequestCancel()
{
    cancelRequested_ = true;
    WakeAll(Wake::Cancelled);
}

void LineWaits::OnReadable()
{
    readNotifier_->setEnabled(false);
    if (wait_ != nullptr) {
        if (waitFor_ == For::Readable || waitFor_ == For::WritableOrReadable) WakeAll(Wake::Ready);
        return;
    }
    if (idleWatch_ && idleReadable_) idleReadable_();
}

void LineWaits::OnWritable()
{
    writeNotifier_->setEnabled(false);
    if (wait_ == nullptr) return;
    if (waitFor_ == For::ConnectCompleted) {
        QPointer<LineWaits> self(this);
        if (connectCompleted_) connectCompleted_();
        if (!self) return;
        WakeAll(Wake::Ready);
    } else if (waitFor_ == For::Writable || waitFor_ == For::WritableOrReadable) {
        WakeAll(Wake::Ready);
    }
}

void LineWaits::StartTimer()
{
    Status(8, "Timer On");
    timedOut_ = false;
    // Read from the clock only by a call that comes to wait: most never do.
    timerStart_ = {};
    timerPending_ = true;
}

void LineWaits::StopTimer()
{
    Status(8, "Timer Off");
    timerPending_ = false;
    if (timer_ != nullptr) timer_->SetEnabled(false);
}

void LineWaits::Retire()
{
    delete timer_;
    timer_ = nullptr;
}

void LineWaits::RunAside(std::function<void()> work, const char* abortText)
{
    // What the thread and the waiting call share. The call may be gone when the work
    // ends: it takes its receiver away first, under the lock, so the thread never posts
    // to an object that is going.
    struct Shared {
        std::mutex mutex;
        QObject* receiver = nullptr;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    // Lives on this thread: what is posted to it runs here, in the wait's event loop, and
    // goes unrun if it is destroyed first.
    auto receiver = std::make_unique<QObject>();
    shared->receiver = receiver.get();
    // On every way out, before the receiver goes.
    auto leave = qScopeGuard([&] {
        std::lock_guard lock(shared->mutex);
        shared->receiver = nullptr;
    });
    QPointer<LineWaits> self(this);
    auto job = std::make_shared<std::function<void()>>(std::move(work));
    try {
        std::thread([shared, self, job]() mutable {
            try {
                (*job)();
            } catch (...) {
                // Nobody to tell on this thread: the caller finds the work's result missing.
            }
            job.reset();  // what the work owns goes with it, here
            std::lock_guard lock(shared->mutex);
            shared->done = true;
            if (shared->receiver != nullptr)
                QMetaObject::invokeMethod(
                    shared->receiver,
                    [self] {
                        if (self) self->WakeAll(Wake::Ready);
                    },
                    Qt::QueuedConnection);
        }).detach();
        job.reset();
    } catch (const std::system_error&) {
        // No thread to be had: the work is done here, as it was before there were threads.
        (*job)();
        return;
    }

    TimerScope timer(*this);
    for (;;) {
        // A cancel asked while the work ran wins, as it wins over a line that came.
        if (cancelRequested_) break;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->done) break;
        }
        const Wake w = Wait(For::Nothing);
        if (w == Wake::Destroyed) throw EAbortError(abortText);
        if (w == Wake::Quit) cancelRequested_ = true;
    }
    if (!cancelRequested_) return;
    cancelRequested_ = false;
    throw EAbortError(abortText);
}

}  // namespace ovrilo::net
