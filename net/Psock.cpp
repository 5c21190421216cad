#include "net/Psock.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>

#include "core/Pop3Text.h"
#include "net/EventWait.h"
#include "net/HostLookup.h"
#include "net/LineReader.h"
#include "net/PosixSocket.h"
#include "net/TlsSession.h"
#include "net/Transport.h"

using ovrilo::net::Address;
using ovrilo::net::EventWait;
using ovrilo::net::kErrNotConnected;
using ovrilo::net::kErrWouldBlock;
using ovrilo::net::LineReader;
using ovrilo::net::SysResult;
using ovrilo::net::TlsSession;
using ovrilo::net::Transport;
using ovrilo::net::Wake;
using ovrilo::net::Want;

namespace {

// One line, line end included, may hold this many bytes (the line reader's limit), and
// Write refuses texts of this many bytes or more. POP3 replies are at most 512 bytes (RFC 1939) and
// header lines should be at most 998 (RFC 5322, 2.1.1): the room is for broken servers, the cap
// keeps a hostile one from growing a line without end.
constexpr size_t kLineBufferSize = 65536;

// The event loop gets a turn at least this often while ReadLn reads. Until a turn is due,
// ReadLn reads lines already waiting without it, and awaits one that has not come yet
// with a plain sleep on the socket: a wake-up through the event loop costs several times
// a round trip to a server on the same host. So a fast server streaming replies is read
// at full speed and a slow one sleeps in the event loop, while the window keeps
// answering input either way.
constexpr std::chrono::milliseconds kMaxTimeWithoutEvents{10};
// How long one read may sleep in the socket for a reply (rounded up to the kernel's clock
// tick, 4 ms on most): the most a turn of the event loop can come late by.
constexpr int kReceiveSliceMs = 2;

const char* const kInitFailed = "Initializaton of windows sockets failed";
const char* const kAlreadyConnected = "Already connected";
const char* const kLookupTimedOut = "Host Lookup Timed Out";
const char* const kLookupCanceled = "Host Lookup Canceled";
const char* const kNullRemoteAddress = "Null Remote Address";
const char* const kConnectTimedOut = "Connection Timed out";
const char* const kConnectCanceled = "Connection Canceled";
const char* const kConnectFailed = "Connection Failed";
const char* const kSendAborted = "Socket send aborted";
const char* const kReadAborted = "Socket readln aborted";
const char* const kNotConnected = "Not Connected";
// The connection is dropped with it: what follows the cut-off part is no reply line.
const char* const kLineTooLong = "Line too long";
const char* const kWriteTooLong = "Text too long to send";
// Each is followed by the reason, e.g. "certificate has expired".
const char* const kTlsCertificateRejected = "TLS Certificate Rejected: ";
const char* const kTlsHandshakeFailed = "TLS Handshake Failed: ";
const char* const kTlsSetupFailed = "TLS Setup Failed: ";
const char* const kTlsError = "TLS Error: ";

}  // namespace

std::string NthWord(const std::string& text, char delimiter, int n)
{
    return ovrilo::NthWord(text, delimiter, n);
}

// ---------------------------------------------------------------------------------------
// TPowersock

static_assert(kLineBufferSize == LineReader::kMaxLine);

struct TPowersock::Impl {
    int fd = -1;
    Address::Family family = Address::Family::IPv4;  // of the endpoint
    bool resetOnClose = false;  // linger 0 (a close resets): only the first endpoint
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    TThreadTimer* timer = nullptr;
    ovrilo::net::HostLookup lookup;
    std::vector<Address> remote;  // the addresses to try, in order; none = no address
    int lastSocketError = 0;      // the number of the last failed socket call
    Phase phase = Phase::Idle;
    bool cancelRequested = false;
    bool timedOut = false;
    bool lastEventOk = false;
    bool destroying = false;
    bool implicitTls = false;   // this Connect is to do the TLS handshake
    EventWait* wait = nullptr;  // the innermost active wait
    WaitFor waitFor = WaitFor::Nothing;
    ovrilo::net::PlainTransport plain;
    // TLS over the endpoint: made after the TCP connect, gone with the endpoint.
    std::unique_ptr<TlsSession> tls;
    LineReader reader;
    std::chrono::steady_clock::time_point lastEventTurn{};  // when a wait last ended
    // The time-out timer is started by the first wait after TimerOn, not by TimerOn
    // itself: most lines are already received and never wait, and starting and stopping
    // a platform timer for each of them would cost more than reading it.
    std::chrono::steady_clock::time_point timerStart{};
    bool timerPending = false;
};

// TimerOn for the life of one call, TimerOff on every way out (unless a handler destroyed
// the component meanwhile).
class TPowersock::TimerScope {
public:
    explicit TimerScope(TPowersock* owner) : owner_(owner) { owner->TimerOn(); }
    ~TimerScope()
    {
        if (owner_) owner_->TimerOff();
    }
    TimerScope(const TimerScope&) = delete;
    TimerScope& operator=(const TimerScope&) = delete;

private:
    QPointer<TPowersock> owner_;
};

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
    d_->timerStart = std::chrono::steady_clock::now();
    d_->timerPending = true;
}

void TPowersock::TimerOff()
{
    StatusMessage(8, "Timer Off");
    d_->timerPending = false;
    if (d_->timer != nullptr) d_->timer->SetEnabled(false);
}

bool TPowersock::TimedOut() const { return d_->timedOut; }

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

TPowersock::Lookup TPowersock::ResolveRemoteHost()
{
    StatusMessage(8, "Resolve Host");
    // The platform takes the host as a NUL-terminated text: it ends at its first NUL.
    std::string host(Host.c_str());
    if (host.size() > kLineBufferSize) host.resize(kLineBufferSize);
    d_->remote.clear();
    if (const auto address = ovrilo::net::ParseNumericAddress(host.c_str())) {
        d_->remote.push_back(*address);
        return Lookup::Found;
    }
    SetPhase(Phase::Resolving);
    bool answered = false;
    {
        TimerScope timer(this);
        QPointer<TPowersock> self(this);
        auto cleanup = qScopeGuard([&] {
            if (self) {
                d_->lookup.Abandon();
                if (d_->phase == Phase::Resolving) SetPhase(Phase::Idle);
            }
        });
        d_->lookup.Start(host, [this, &answered](std::vector<Address> addresses, int error) {
            d_->lastEventOk = error == 0;
            if (error != 0) {
                d_->lastSocketError = error;
                lastError_ = error;
            }
            d_->remote = std::move(addresses);
            answered = true;
            WakeAllWaits(Wake::Ready);
        });
        while (!answered && !d_->timedOut && !d_->cancelRequested) {
            const Wake w = Wait(WaitFor::Nothing);
            if (w == Wake::Destroyed) throw EAbortError(kLookupCanceled);
            if (w == Wake::Quit) d_->cancelRequested = true;
        }
    }
    if (d_->timedOut) return Lookup::TimedOut;
    if (d_->cancelRequested) return Lookup::Canceled;
    if (!d_->lastEventOk || d_->remote.empty()) {
        d_->remote.clear();
        return Lookup::NoAddress;
    }
    if (OnHostResolved) OnHostResolved(this);
    return Lookup::Found;
}

void TPowersock::ReplaceEndpoint()
{
    if (connected_) {
        RequestCloseSocket();
        return;
    }
    // A socket whose connect failed or was abandoned cannot be connected again here
    // (a second connect gives "already in progress" or is unspecified): start afresh.
    SetPhase(Phase::Idle);
    d_->tls.reset();
    d_->reader.Clear();
    d_->readNotifier->setEnabled(false);
    d_->writeNotifier->setEnabled(false);
    if (d_->fd >= 0) ovrilo::net::CloseEndpoint(d_->fd);
    d_->fd = -1;
    OpenFreshEndpoint(d_->resetOnClose);
}

void TPowersock::Connect()
{
    StatusMessage(8, "Connecting");
    d_->cancelRequested = false;
    if (connected_) throw ESockError(kAlreadyConnected);
    d_->implicitTls = ImplicitTls;

    for (int retry = 0;; ++retry) {
        const Lookup outcome = ResolveRemoteHost();
        if (outcome == Lookup::TimedOut) throw ESockError(kLookupTimedOut);
        if (outcome == Lookup::Canceled) throw ESockError(kLookupCanceled);
        if (outcome == Lookup::Found) break;
        if (retry > 0 || !OnInvalidHost) throw ESockError(kNullRemoteAddress);
        bool handled = false;
        OnInvalidHost(handled);
        if (!handled) throw ESockError(kNullRemoteAddress);
    }

    // Each address in turn until one accepts; what the last one failed with is reported.
    std::string failure;
    bool failedInWait = false;
    const std::vector<Address> addresses = d_->remote;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (d_->fd < 0 || d_->family != addresses[i].family) {
            if (d_->fd >= 0) ovrilo::net::CloseEndpoint(d_->fd);
            d_->fd = -1;
            d_->family = addresses[i].family;
            OpenFreshEndpoint(d_->resetOnClose);
            if (d_->fd < 0) {
                failure = SocketErrorStr(lastError_ = d_->lastSocketError);
                failedInWait = false;
                continue;
            }
        }
        if (ConnectTo(addresses[i], failure, failedInWait)) {
            if (d_->implicitTls) StartTls();
            return;
        }
    }
    // A connect refused at once raises its socket error; one that failed in the wait
    // is a failed connection attempt.
    if (failedInWait && OnConnectionFailed) OnConnectionFailed(this);
    throw ESockError(failure);
}

bool TPowersock::ConnectTo(const Address& address, std::string& failure, bool& inWait)
{
    d_->lastEventOk = true;
    SetPhase(Phase::Connecting);
    const SysResult r =
        ovrilo::net::ConnectEndpoint(d_->fd, address, static_cast<uint16_t>(Port & 0xFFFF));
    if (r.error != 0 && r.error != kErrWouldBlock) {
        d_->lastSocketError = r.error;
        lastError_ = r.error;
        failure = SocketErrorStr(r.error);
        inWait = false;
        ReplaceEndpoint();
        return false;
    }
    {
        TimerScope timer(this);
        while (d_->phase == Phase::Connecting && !d_->timedOut && !d_->cancelRequested &&
               d_->lastEventOk) {
            const Wake w = Wait(WaitFor::ConnectCompleted);
            if (w == Wake::Destroyed) throw EAbortError(kConnectCanceled);
            if (w == Wake::Quit) d_->cancelRequested = true;
        }
    }
    if (!d_->timedOut && !d_->cancelRequested && d_->lastEventOk) return true;
    if (d_->phase == Phase::Connecting) SetPhase(Phase::Idle);
    ReplaceEndpoint();
    if (d_->timedOut || d_->cancelRequested) {
        // The user's bound on the wait, or the user's cancel: no next address.
        if (OnConnectionFailed) OnConnectionFailed(this);
        throw ESockError(d_->timedOut ? kConnectTimedOut : kConnectCanceled);
    }
    failure = kConnectFailed;
    inWait = true;
    return false;
}

void TPowersock::Disconnect()
{
    StatusMessage(8, "Disconnecting");
    RequestCloseSocket();
}

void TPowersock::RequestCloseSocket()
{
    StatusMessage(4, "Request Close Socket");
    SetPhase(Phase::Idle);
    d_->reader.Clear();
    if (d_->tls) {
        d_->tls->Shutdown();
        d_->tls.reset();
    }
    if (d_->fd < 0) return;
    // A notifier must not watch a closed descriptor.
    d_->readNotifier->setEnabled(false);
    d_->writeNotifier->setEnabled(false);
    const SysResult r = ovrilo::net::CloseEndpoint(d_->fd);
    d_->fd = -1;
    d_->plain.SetEndpoint(-1);
    if (d_->destroying) return;
    // The fresh endpoint comes before the handler, so a handler that reconnects at once
    // finds one, and one that throws cannot leave the component without an endpoint.
    OpenFreshEndpoint(false);
    if (r.error != 0) {
        d_->lastSocketError = r.error;
        ErrorManager(kErrWouldBlock);
    }
    if (OnDisconnect) OnDisconnect(this);
}

void TPowersock::CertifyConnect()
{
    StatusMessage(8, "Checking Connection");
    for (int tries = 0; !connected_; ++tries) {
        if (tries > 0 || !OnConnectionRequired) throw Exception(kNotConnected);
        bool handled = false;
        OnConnectionRequired(handled);
        if (!handled) throw Exception(kNotConnected);
    }
}

void TPowersock::SendBuffer(const char* bytes, uint16_t length)
{
    StatusMessage(4, "Sending Buffer");
    TimerScope timer(this);
    if (!d_->cancelRequested) {
        const size_t total = length != 0 ? length : std::strlen(bytes);
        size_t sent = 0;
        while (sent < total && !d_->cancelRequested) {
            const SysResult r = Io().Send(bytes + sent, total - sent);
            if (r.error == 0) {
                if (r.value == 0) break;
                sent += static_cast<size_t>(r.value);
                continue;
            }
            if (r.error == ovrilo::net::kErrTls) TlsBroken();
            d_->lastSocketError = r.error;
            ErrorManager(kErrWouldBlock);
            // The socket's send queue is full. A server that answers commands sent ahead
            // may itself wait until its answers are read before it reads on: they are
            // received meanwhile, into the reader, for the ReadLn calls to come.
            const bool readToo = d_->reader.CanTakeMore();
            const Wake w =
                Wait(TransportWait(readToo ? WaitFor::WritableOrReadable : WaitFor::Writable));
            if (w == Wake::Destroyed) throw EAbortError(kSendAborted);
            if (w == Wake::Quit) d_->cancelRequested = true;
            while (readToo && d_->reader.CanTakeMore()) {
                const SysResult got = d_->reader.Fill(Io(), true);
                if (got.error != 0 || got.value == 0) break;  // ReadLn meets it again
            }
        }
    }
    if (d_->cancelRequested) {
        d_->cancelRequested = false;
        throw EAbortError(kSendAborted);
    }
}

void TPowersock::Write(const std::string& text)
{
    StatusMessage(8, "Write");
    // The text ends at its first NUL byte, as a C string would.
    const size_t length = std::strlen(text.c_str());
    if (length >= kLineBufferSize) throw ESockError(kWriteTooLong);
    SendBuffer(text.data(), static_cast<uint16_t>(length));
}

void TPowersock::Writeln(const std::string& text)
{
    StatusMessage(8, "Writeln");
    Write(text + "\r\n");
}

std::string TPowersock::ReadLn()
{
    StatusMessage(8, "ReadLn");
    TimerScope timer(this);
    QPointer<TPowersock> self(this);
    auto rearm = qScopeGuard([&] {
        if (self) Arm();  // the idle watch again: it may have stood down for this line's bytes
    });
    std::string line;
    // Lines already received are handed out without a wait, so none may run for long.
    bool turnDue = std::chrono::steady_clock::now() - d_->lastEventTurn > kMaxTimeWithoutEvents;
    for (;;) {
        // A cancel asked before the line came wins; the line stays for the next call.
        if (d_->cancelRequested) break;
        if (!turnDue) {
            // Until the turn is due, a reply not here yet is awaited in the socket: one
            // read that sleeps for it where the transport can, a sleep then a read where
            // it cannot.
            int error = 0;
            switch (d_->reader.Next(Io(), line, error, TurnLeftMs() > 0)) {
                case LineReader::Got::Line:
                    return line;
                case LineReader::Got::Closed:
                    // An unfinished line is dropped, and the close is taken as notified
                    // now, so nothing more is sent into a dead connection.
                    ClosedByPeer(0);
                    return {};
                case LineReader::Got::TooLong:
                    RequestCloseSocket();
                    throw ESockError(kLineTooLong);
                case LineReader::Got::Failed:
                    d_->lastSocketError = error;
                    if (error == kErrNotConnected)
                        return {};  // the peer's close has already replaced the endpoint
                    if (error == ovrilo::net::kErrTls) TlsBroken();
                    ErrorManager(kErrWouldBlock);
                    break;
                case LineReader::Got::WouldBlock:
                    break;
            }
            const int ms = TurnLeftMs();
            if (ms > 0 && Io().WaitsInReceive()) continue;
            if (ms > 0 && TransportWait(WaitFor::Readable) == WaitFor::Readable &&
                ovrilo::net::AwaitReadable(d_->fd, ms))
                continue;
        }
        turnDue = false;
        // With a line held or bytes waiting this returns after one pass of the event loop.
        const Wake w = Wait(TransportWait(WaitFor::Readable));
        if (w == Wake::Destroyed) throw EAbortError(kReadAborted);
        if (w == Wake::Quit) d_->cancelRequested = true;
    }
    d_->cancelRequested = false;
    throw EAbortError(kReadAborted);
}

int TPowersock::TurnLeftMs() const
{
    using namespace std::chrono;
    const auto left = kMaxTimeWithoutEvents - (steady_clock::now() - d_->lastEventTurn);
    return static_cast<int>(duration_cast<milliseconds>(left).count());
}

std::string TPowersock::Transaction(const std::string& command)
{
    StatusMessage(8, "Transaction");
    Writeln(command);
    std::string reply = ReadLn();
    if (!reply.empty()) StatusMessage(1, reply);
    return reply;
}

bool TPowersock::DataAvailable()
{
    StatusMessage(8, "Data Available");
    if (d_->reader.Holds()) return true;
    const SysResult r = d_->reader.Fill(Io());
    return r.error == 0 && r.value > 0;
}

void TPowersock::ClearInput()
{
    StatusMessage(8, "Clearing Input");
    // What is discarded is discarded: a failure here has nothing left to lose.
    d_->reader.Drop();
    d_->reader.Fill(Io());
    d_->reader.Drop();
}

// ---------------------------------------------------------------------------------------
// TLS beneath the lines

void TPowersock::StartTls()
{
    StatusMessage(8, "TLS Handshake");
    d_->tls = std::make_unique<TlsSession>(d_->fd, Host);
    QPointer<TPowersock> self(this);
    bool done = false;
    {
        TimerScope timer(this);
        // The whole handshake is one wait for the time-out: a server that takes the TCP
        // connection but never answers in TLS cannot keep the attempt open for ever.
        while (!d_->timedOut && !d_->cancelRequested) {
            if (!d_->tls) break;  // a handler closed the endpoint meanwhile
            const Transport::Step step = d_->tls->Handshake();
            if (step != Transport::Step::WouldBlock) {
                done = step == Transport::Step::Done;
                break;
            }
            const Wake w = Wait(TransportWait(WaitFor::Readable));
            if (w == Wake::Destroyed) throw EAbortError(kConnectCanceled);
            if (w == Wake::Quit) d_->cancelRequested = true;
        }
    }
    if (done) {
        SetPhase(Phase::Connected);
        if (OnConnect) {
            try {
                OnConnect(this);
            } catch (...) {
            }
        }
        return;
    }
    std::string message;
    if (d_->timedOut)
        message = kConnectTimedOut;
    else if (d_->cancelRequested || !d_->tls)
        message = kConnectCanceled;
    else {
        const TlsSession& tls = *d_->tls;
        switch (tls.Why()) {
            case TlsSession::Failure::Certificate:
                message = kTlsCertificateRejected + tls.ErrorText();
                break;
            case TlsSession::Failure::Setup:
                message = kTlsSetupFailed + tls.ErrorText();
                break;
            case TlsSession::Failure::Socket:
                lastError_ = d_->lastSocketError = tls.SocketError();
                message = kTlsHandshakeFailed + SocketErrorStr(tls.SocketError());
                break;
            default:
                message = kTlsHandshakeFailed + tls.ErrorText();
                break;
        }
    }
    // Nothing of the session was sent: the endpoint goes, unread and unanswered.
    ReplaceEndpoint();
    if (OnConnectionFailed) OnConnectionFailed(this);
    throw ESockError(message);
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
