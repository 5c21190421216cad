// SPDX-License-Identifier: GPL-3.0-or-later
// The line connection's heart: its endpoint and phase, the waits that keep the event
// loop running, the notifications that end them, its status and error texts and the
// time-out. Connecting lives in PsockConnect.cpp, reading and writing lines in
// PsockLines.cpp.

#include "net/Psock.h"

#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/PsockImpl.h"

using ovrilo::net::kErrWouldBlock;
using ovrilo::net::SysResult;
using ovrilo::net::Transport;
using ovrilo::net::Want;
using ovrilo::wait::EventWait;
using ovrilo::wait::Wake;
using namespace ovrilo::net::line;

namespace {

const char* const kInitFailed = "Initializaton of windows sockets failed";
const char* const kTlsError = "TLS Error: ";

}  // namespace

TPowersock::TPowersock(QObject* owner) : QObject(owner), d_(std::make_unique<Impl>())
{
    StatusMessage(8, "Create");
    d_->waiting.readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    d_->waiting.writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    d_->waiting.readNotifier->setEnabled(false);
    d_->waiting.writeNotifier->setEnabled(false);
    connect(d_->waiting.readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    connect(d_->waiting.writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
    d_->waiting.timer = new TThreadTimer(this);
    d_->waiting.timer->SetEnabled(false);
    d_->waiting.timer->SetOnTimer([this](QObject*) { TimerFired(); });
    TimeOut = 0;
    try {
        InitWinsock();
    } catch (const Exception&) {
        throw ESockError(kInitFailed);
    }
}

TPowersock::~TPowersock()
{
    // Handlers are not called from here: the owner that installed them may be half
    // destroyed already (its members go before its QObject children).
    d_->destroying = true;
    WakeAllWaits(Wake::Destroyed);
    try {
        Abort();
    } catch (...) {
    }
    delete d_->waiting.timer;
    d_->waiting.timer = nullptr;
    d_->lookup.Abandon();
    try {
        RequestCloseSocket();
    } catch (...) {
    }
}

void TPowersock::InitWinsock()
{
    StatusMessage(8, "Initializing Winsock");
    OpenFreshEndpoint(true);
    if (d_->endpoint.fd < 0) ErrorManager(kErrWouldBlock);
}

void TPowersock::OpenFreshEndpoint(bool resetOnClose)
{
    const SysResult r = ovrilo::net::OpenEndpoint(d_->endpoint.family, resetOnClose);
    d_->waiting.readNotifier->setEnabled(false);
    d_->waiting.writeNotifier->setEnabled(false);
    if (r.error != 0) {
        d_->endpoint.fd = -1;
        d_->endpoint.plain.SetEndpoint(-1);
        d_->lastSocketError = r.error;
        return;
    }
    d_->endpoint.fd = static_cast<int>(r.value);
    d_->endpoint.plain.SetEndpoint(d_->endpoint.fd);
    d_->endpoint.resetOnClose = resetOnClose;
    d_->waiting.readNotifier->setSocket(d_->endpoint.fd);
    d_->waiting.writeNotifier->setSocket(d_->endpoint.fd);
    Arm();
}

void TPowersock::SetPhase(Phase phase)
{
    d_->phase = phase;
    connected_ = phase == Phase::Connected;
    Arm();
}

Transport& TPowersock::Io()
{
    if (d_->endpoint.tls) return *d_->endpoint.tls;
    return d_->endpoint.plain;
}

void TPowersock::Arm()
{
    bool read = false;
    bool write = false;
    if (d_->endpoint.fd >= 0) {
        if (d_->waiting.wait != nullptr) {
            read = d_->waiting.waitFor == WaitFor::Readable ||
                   d_->waiting.waitFor == WaitFor::WritableOrReadable;
            write = d_->waiting.waitFor == WaitFor::Writable ||
                    d_->waiting.waitFor == WaitFor::ConnectCompleted ||
                    d_->waiting.waitFor == WaitFor::WritableOrReadable;
        } else {
            // Between calls the read notifier watches for the peer's close.
            read = connected_;
        }
    }
    // Level-triggered notifiers: one left on over unread bytes fires without end.
    d_->waiting.readNotifier->setEnabled(read);
    d_->waiting.writeNotifier->setEnabled(write);
}

Wake TPowersock::Wait(WaitFor what)
{
    QPointer<TPowersock> self(this);
    EventWait wait(d_->waiting.wait);
    const WaitFor outerWhat = d_->waiting.waitFor;
    d_->waiting.wait = &wait;
    d_->waiting.waitFor = what;
    if (d_->waiting.timerPending) {
        d_->waiting.timerPending = false;
        if (TimeOut > 0 && !d_->waiting.timer->Enabled()) {
            using namespace std::chrono;
            if (d_->waiting.timerStart == steady_clock::time_point{})
                d_->waiting.timerStart = steady_clock::now();
            const auto spent =
                duration_cast<milliseconds>(steady_clock::now() - d_->waiting.timerStart).count();
            const long long left = std::max<long long>(1, TimeOut - spent);
            d_->waiting.timer->SetInterval(static_cast<unsigned>(left));
            d_->waiting.timer->SetEnabled(true);
        }
    }
    Arm();
    // Input held already (a whole line in the reader, bytes decrypted inside TLS) never
    // wakes the socket's notifier: the wait ends after one pass of the event loop instead.
    const bool reads = what == WaitFor::Readable || what == WaitFor::WritableOrReadable;
    if (reads && (d_->endpoint.reader.Ready() || Io().InputReady()))
        QMetaObject::invokeMethod(
            this, [this] { OnReadable(); }, Qt::QueuedConnection);
    const Wake reason = wait.Run();
    if (!self) return Wake::Destroyed;
    d_->waiting.lastEventTurn = std::chrono::steady_clock::now();
    d_->waiting.wait = wait.Outer();
    d_->waiting.waitFor = outerWhat;
    Arm();
    return reason;
}

void TPowersock::RunAside(std::function<void()> work, const char* abortText)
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
    QPointer<TPowersock> self(this);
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
                        if (self) self->WakeAllWaits(Wake::Ready);
                    },
                    Qt::QueuedConnection);
        }).detach();
        job.reset();
    } catch (const std::system_error&) {
        // No thread to be had: the work is done here, as it was before there were threads.
        (*job)();
        return;
    }

    TimerScope timer(this);
    for (;;) {
        // A cancel asked while the work ran wins, as it wins over a line that came.
        if (d_->waiting.cancelRequested) break;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->done) break;
        }
        const Wake w = Wait(WaitFor::Nothing);
        if (w == Wake::Destroyed) throw EAbortError(abortText);
        if (w == Wake::Quit) d_->waiting.cancelRequested = true;
    }
    if (!d_->waiting.cancelRequested) return;
    d_->waiting.cancelRequested = false;
    throw EAbortError(abortText);
}

void TPowersock::WakeAllWaits(Wake reason)
{
    // Every wait re-checks its own condition when woken, so waking one too many is
    // harmless, while a wait left asleep under a finished inner one would hang.
    for (EventWait* w = d_->waiting.wait; w != nullptr; w = w->Outer()) w->WakeUp(reason);
}

void TPowersock::OnReadable()
{
    d_->waiting.readNotifier->setEnabled(false);
    if (d_->waiting.wait != nullptr) {
        if (d_->waiting.waitFor == WaitFor::Readable ||
            d_->waiting.waitFor == WaitFor::WritableOrReadable)
            WakeAllWaits(Wake::Ready);
        return;
    }
    if (!connected_) return;
    // Idle watch: tell data waiting for the next ReadLn from the peer's close. Bytes
    // received already are waiting too: the close then waits until they are read.
    if (d_->endpoint.reader.Holds()) return;  // stays disarmed until the next call
    const SysResult r = d_->endpoint.reader.Fill(Io());
    if (r.error == kErrWouldBlock) {
        d_->waiting.readNotifier->setEnabled(true);
        return;
    }
    if (r.error == 0 && r.value > 0) return;
    ClosedByPeer(r.error);
}

void TPowersock::ClosedByPeer(int error)
{
    d_->lastEventOk = error == 0;
    try {
        RequestCloseSocket();
    } catch (...) {
        // Exceptions of handlers called from a notification go nowhere.
    }
}

void TPowersock::OnWritable()
{
    d_->waiting.writeNotifier->setEnabled(false);
    if (d_->waiting.wait == nullptr) return;
    if (d_->waiting.waitFor == WaitFor::ConnectCompleted) {
        const int error = ovrilo::net::PendingError(d_->endpoint.fd);
        d_->lastEventOk = error == 0;
        if (error != 0) {
            d_->lastSocketError = error;
            lastError_ = error;
        } else if (d_->implicitTls) {
            SetPhase(Phase::Handshaking);  // connected once the handshake is done
        } else {
            d_->endpoint.plain.AllowReceiveWaits(kReceiveSliceMs);
            SetPhase(Phase::Connected);
            if (OnConnect) {
                QPointer<TPowersock> self(this);
                try {
                    OnConnect(this);
                } catch (...) {
                }
                if (!self) return;
            }
        }
        WakeAllWaits(Wake::Ready);
    } else if (d_->waiting.waitFor == WaitFor::Writable ||
               d_->waiting.waitFor == WaitFor::WritableOrReadable) {
        WakeAllWaits(Wake::Ready);
    }
}

void TPowersock::StatusMessage(uint8_t level, const std::string& text)
{
    if (level > ReportLevel) return;
    status_ = text;
    if (!d_->destroying && OnStatus) {
        try {
            OnStatus(this, text);
        } catch (...) {
        }
    }
}

std::string TPowersock::SocketErrorStr(int number)
{
    StatusMessage(8, "Looking Up Error Message");
    if (number == 0) return {};
    for (const auto& m : WinsockMessage) {
        if (m.number == number) return std::to_string(number) + ":" + m.text;
    }
    return "Unknown Error No. " + std::to_string(number);
}

std::string TPowersock::ErrorManager(int expected)
{
    lastError_ = d_->lastSocketError;
    if (lastError_ != expected && lastError_ > 10000) throw ESockError(SocketErrorStr(lastError_));
    return {};
}

void TPowersock::TimerOn()
{
    StatusMessage(8, "Timer On");
    d_->waiting.timedOut = false;
    // Read from the clock only by a call that comes to wait: most never do.
    d_->waiting.timerStart = {};
    d_->waiting.timerPending = true;
}

void TPowersock::TimerOff()
{
    StatusMessage(8, "Timer Off");
    d_->waiting.timerPending = false;
    if (d_->waiting.timer != nullptr) d_->waiting.timer->SetEnabled(false);
}

bool TPowersock::TimedOut() const
{
    return d_->waiting.timedOut;
}

void TPowersock::TimerFired()
{
    StatusMessage(8, "Timer Triggered");
    TimerOff();
    d_->waiting.timedOut = true;
    Abort();
}

void TPowersock::Cancel()
{
    StatusMessage(8, "Canceling");
    d_->waiting.cancelRequested = true;
    WakeAllWaits(Wake::Cancelled);
}

void TPowersock::Abort()
{
    StatusMessage(8, "Abort");
    Cancel();
}

void TPowersock::TlsBroken()
{
    const std::string message =
        kTlsError + (d_->endpoint.tls ? d_->endpoint.tls->ErrorText() : std::string());
    RequestCloseSocket();
    throw ESockError(message);
}

TPowersock::WaitFor TPowersock::TransportWait(WaitFor plain)
{
    if (!d_->endpoint.tls) return plain;
    // TLS may have to send before it can read on, and read before it can send.
    const Want want = d_->endpoint.tls->NextWait(Want::Readable);
    if (want == Want::Readable) return WaitFor::Readable;
    return plain == WaitFor::WritableOrReadable ? plain : WaitFor::Writable;
}

std::string TPowersock::TlsDescription() const
{
    return d_->endpoint.tls && connected_ ? d_->endpoint.tls->Description() : std::string();
}
