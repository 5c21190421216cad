// The line connection's heart: its endpoint and phase, the waits that keep the event
// loop running, the notifications that end them, its status and error texts and the
// time-out. Connecting lives in PsockConnect.cpp, reading and writing lines in
// PsockLines.cpp.

#include "net/Psock.h"

#include <QPointer>
#include <algorithm>
#include <chrono>

#include "net/PsockImpl.h"

using ovrilo::net::EventWait;
using ovrilo::net::kErrWouldBlock;
using ovrilo::net::SysResult;
using ovrilo::net::Transport;
using ovrilo::net::Wake;
using ovrilo::net::Want;
using namespace ovrilo::net::line;

namespace {

const char* const kInitFailed = "Initializaton of windows sockets failed";
const char* const kTlsError = "TLS Error: ";

}  // namespace

TPowersock::TPowersock(QObject* owner) : QObject(owner), d_(std::make_unique<Impl>())
{
    StatusMessage(8, "Create");
    d_->readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    d_->writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    d_->readNotifier->setEnabled(false);
    d_->writeNotifier->setEnabled(false);
    connect(d_->readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    connect(d_->writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
    d_->timer = new TThreadTimer(this);
    d_->timer->SetEnabled(false);
    d_->timer->SetOnTimer([this](QObject*) { TimerFired(); });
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
    delete d_->timer;
    d_->timer = nullptr;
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
    if (d_->fd < 0) ErrorManager(kErrWouldBlock);
}

void TPowersock::OpenFreshEndpoint(bool resetOnClose)
{
    const SysResult r = ovrilo::net::OpenEndpoint(d_->family, resetOnClose);
    d_->readNotifier->setEnabled(false);
    d_->writeNotifier->setEnabled(false);
    if (r.error != 0) {
        d_->fd = -1;
        d_->plain.SetEndpoint(-1);
        d_->lastSocketError = r.error;
        return;
    }
    d_->fd = static_cast<int>(r.value);
    d_->plain.SetEndpoint(d_->fd);
    d_->resetOnClose = resetOnClose;
    d_->readNotifier->setSocket(d_->fd);
    d_->writeNotifier->setSocket(d_->fd);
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
    if (d_->tls) return *d_->tls;
    return d_->plain;
}

void TPowersock::Arm()
{
    bool read = false;
    bool write = false;
    if (d_->fd >= 0) {
        if (d_->wait != nullptr) {
            read = d_->waitFor == WaitFor::Readable || d_->waitFor == WaitFor::WritableOrReadable;
            write = d_->waitFor == WaitFor::Writable || d_->waitFor == WaitFor::ConnectCompleted ||
                    d_->waitFor == WaitFor::WritableOrReadable;
        } else {
            // Between calls the read notifier watches for the peer's close.
            read = connected_;
        }
    }
    // Level-triggered notifiers: one left on over unread bytes fires without end.
    d_->readNotifier->setEnabled(read);
    d_->writeNotifier->setEnabled(write);
}

Wake TPowersock::Wait(WaitFor what)
{
    QPointer<TPowersock> self(this);
    EventWait wait(d_->wait);
    const WaitFor outerWhat = d_->waitFor;
    d_->wait = &wait;
    d_->waitFor = what;
    if (d_->timerPending) {
        d_->timerPending = false;
        if (TimeOut > 0 && !d_->timer->Enabled()) {
            using namespace std::chrono;
            if (d_->timerStart == steady_clock::time_point{}) d_->timerStart = steady_clock::now();
            const auto spent =
                duration_cast<milliseconds>(steady_clock::now() - d_->timerStart).count();
            const long long left = std::max<long long>(1, TimeOut - spent);
            d_->timer->SetInterval(static_cast<unsigned>(left));
            d_->timer->SetEnabled(true);
        }
    }
    Arm();
    // Input held already (a whole line in the reader, bytes decrypted inside TLS) never
    // wakes the socket's notifier: the wait ends after one pass of the event loop instead.
    const bool reads = what == WaitFor::Readable || what == WaitFor::WritableOrReadable;
    if (reads && (d_->reader.Ready() || Io().InputReady()))
        QMetaObject::invokeMethod(
            this, [this] { OnReadable(); }, Qt::QueuedConnection);
    const Wake reason = wait.Run();
    if (!self) return Wake::Destroyed;
    d_->lastEventTurn = std::chrono::steady_clock::now();
    d_->wait = wait.Outer();
    d_->waitFor = outerWhat;
    Arm();
    return reason;
}

void TPowersock::WakeAllWaits(Wake reason)
{
    // Every wait re-checks its own condition when woken, so waking one too many is
    // harmless, while a wait left asleep under a finished inner one would hang.
    for (EventWait* w = d_->wait; w != nullptr; w = w->Outer()) w->WakeUp(reason);
}

void TPowersock::OnReadable()
{
    d_->readNotifier->setEnabled(false);
    if (d_->wait != nullptr) {
        if (d_->waitFor == WaitFor::Readable || d_->waitFor == WaitFor::WritableOrReadable)
            WakeAllWaits(Wake::Ready);
        return;
    }
    if (!connected_) return;
    // Idle watch: tell data waiting for the next ReadLn from the peer's close. Bytes
    // received already are waiting too: the close then waits until they are read.
    if (d_->reader.Holds()) return;  // stays disarmed until the next call
    const SysResult r = d_->reader.Fill(Io());
    if (r.error == kErrWouldBlock) {
        d_->readNotifier->setEnabled(true);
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
    d_->writeNotifier->setEnabled(false);
    if (d_->wait == nullptr) return;
    if (d_->waitFor == WaitFor::ConnectCompleted) {
        const int error = ovrilo::net::PendingError(d_->fd);
        d_->lastEventOk = error == 0;
        if (error != 0) {
            d_->lastSocketError = error;
            lastError_ = error;
        } else if (d_->implicitTls) {
            SetPhase(Phase::Handshaking);  // connected once the handshake is done
        } else {
            d_->plain.AllowReceiveWaits(kReceiveSliceMs);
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
    } else if (d_->waitFor == WaitFor::Writable || d_->waitFor == WaitFor::WritableOrReadable) {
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
    d_->timedOut = false;
    // Read from the clock only by a call that comes to wait: most never do.
    d_->timerStart = {};
    d_->timerPending = true;
}

void TPowersock::TimerOff()
{
    StatusMessage(8, "Timer Off");
    d_->timerPending = false;
    if (d_->timer != nullptr) d_->timer->SetEnabled(false);
}

bool TPowersock::TimedOut() const
{
    return d_->timedOut;
}

void TPowersock::TimerFired()
{
    StatusMessage(8, "Timer Triggered");
    TimerOff();
    d_->timedOut = true;
    Abort();
}

void TPowersock::Cancel()
{
    StatusMessage(8, "Canceling");
    d_->cancelRequested = true;
    WakeAllWaits(Wake::Cancelled);
}

void TPowersock::Abort()
{
    StatusMessage(8, "Abort");
    Cancel();
}

void TPowersock::TlsBroken()
{
    const std::string message = kTlsError + (d_->tls ? d_->tls->ErrorText() : std::string());
    RequestCloseSocket();
    throw ESockError(message);
}

TPowersock::WaitFor TPowersock::TransportWait(WaitFor plain)
{
    if (!d_->tls) return plain;
    // TLS may have to send before it can read on, and read before it can send.
    const Want want = d_->tls->NextWait(Want::Readable);
    if (want == Want::Readable) return WaitFor::Readable;
    return plain == WaitFor::WritableOrReadable ? plain : WaitFor::Writable;
}

std::string TPowersock::TlsDescription() const
{
    return d_->tls && connected_ ? d_->tls->Description() : std::string();
}
