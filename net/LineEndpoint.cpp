// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/LineEndpoint.h"

#include <QScopeGuard>
#include <chrono>
#include <cstring>
#include <utility>

#include "net/LineErrors.h"
#include "net/SocketErrors.h"

namespace ovrilo::net {

namespace {

const char* const kAlreadyConnected = "Already connected";
const char* const kLookupTimedOut = "Host Lookup Timed Out";
const char* const kLookupCanceled = "Host Lookup Canceled";
const char* const kNullRemoteAddress = "Null Remote Address";
const char* const kConnectTimedOut = "Connection Timed out";
const char* const kConnectCanceled = "Connection Canceled";
const char* const kConnectFailed = "Connection Failed";
const char* const kNotConnected = "Not Connected";
// Each is followed by the reason, e.g. "certificate has expired".
const char* const kTlsCertificateRejected = "TLS Certificate Rejected: ";
const char* const kTlsHandshakeFailed = "TLS Handshake Failed: ";
const char* const kTlsSetupFailed = "TLS Setup Failed: ";
const char* const kTlsError = "TLS Error: ";
const char* const kBadBindAddress = "Bad local address";
const char* const kTlsAlreadyActive = "TLS already active";
const char* const kPlaintextBeforeTls = "Plaintext after the TLS go-ahead";
// The connection is dropped with it: what follows the cut-off part is no reply line.
const char* const kLineTooLong = "Line too long";

// The event loop gets a turn at least this often while ReadLine reads. Until a turn is
// due, ReadLine reads lines already waiting without it, and awaits one that has not come
// yet with a read that sleeps in the socket: a wake-up through the event loop costs
// several times a round trip to a server on the same host. So a fast server streaming
// replies is read at full speed and a slow one sleeps in the event loop, while the
// window keeps answering input either way.
constexpr std::chrono::milliseconds kMaxTimeWithoutEvents{10};
// How long one read may sleep in the socket for a reply (rounded up to the kernel's clock
// tick, 4 ms on most): the most a turn of the event loop can come late by.
constexpr int kReceiveSliceMs = 2;

}  // namespace

LineEndpoint::LineEndpoint(LineWaits& waits, Events events)
    : waits_(waits), events_(std::move(events))
{
    waits_.SetSocketHandlers([this] { IdleReadable(); }, [this] { ConnectCompleted(); });
}

LineEndpoint::~LineEndpoint()
{
    waits_.SetSocketHandlers(nullptr, nullptr);
    waits_.Watch(-1);
    lookup_.Abandon();
    tls_.reset();
    if (fd_ >= 0) CloseEndpoint(fd_);
}

void LineEndpoint::Status(uint8_t level, const std::string& text)
{
    if (events_.status) events_.status(level, text);
}

void LineEndpoint::SetPhase(Phase phase)
{
    phase_ = phase;
    if (events_.connectedChanged) events_.connectedChanged(phase == Phase::Connected);
    waits_.SetIdleWatch(phase == Phase::Connected);
}

std::string LineEndpoint::ErrorText(int number)
{
    Status(8, "Looking Up Error Message");
    if (number == 0) return {};
    for (const auto& m : WinsockMessage) {
        if (m.number == number) return std::to_string(number) + ":" + m.text;
    }
    return "Unknown Error No. " + std::to_string(number);
}

void LineEndpoint::RaiseUnless(int expected)
{
    if (lastError_ != expected && lastError_ > 10000) throw ESockError(ErrorText(lastError_));
}

void LineEndpoint::OpenFresh(bool resetOnClose)
{
    const SysResult r = OpenEndpoint(family_, resetOnClose);
    if (r.error != 0) {
        fd_ = -1;
        plain_.SetEndpoint(-1);
        lastError_ = r.error;
        waits_.Watch(-1);
        return;
    }
    fd_ = static_cast<int>(r.value);
    plain_.SetEndpoint(fd_);
    resetOnClose_ = resetOnClose;
    waits_.Watch(fd_);
}

void LineEndpoint::Replace()
{
    if (Connected()) {
        Close();
        return;
    }
    // A socket whose connect failed or was abandoned cannot be connected again here
    // (a second connect gives "already in progress" or is unspecified): start afresh.
    SetPhase(Phase::Idle);
    tls_.reset();
    reader_.Clear();
    waits_.Watch(-1);
    if (fd_ >= 0) CloseEndpoint(fd_);
    fd_ = -1;
    OpenFresh(resetOnClose_);
}

void LineEndpoint::Close()
{
    Status(4, "Request Close Socket");
    SetPhase(Phase::Idle);
    reader_.Clear();
    if (tls_) {
        tls_->Shutdown();
        tls_.reset();
    }
    if (fd_ < 0) return;
    // A notifier must not watch a closed descriptor.
    waits_.Watch(-1);
    const SysResult r = CloseEndpoint(fd_);
    fd_ = -1;
    plain_.SetEndpoint(-1);
    if (retired_) return;
    // The fresh socket comes before the handler, so a handler that reconnects at once
    // finds one, and one that throws cannot leave the endpoint without a socket.
    OpenFresh(false);
    if (r.error != 0) {
        lastError_ = r.error;
        RaiseUnless(kErrWouldBlock);
    }
    if (events_.disconnected) events_.disconnected();
}

LineEndpoint::Lookup LineEndpoint::Resolve(const std::string& name)
{
    Status(8, "Resolve Host");
    // The platform takes the host as a NUL-terminated text: it ends at its first NUL.
    std::string host(name.c_str());
    if (host.size() > kLineBufferSize) host.resize(kLineBufferSize);
    remote_.clear();
    if (const auto address = ParseNumericAddress(host.c_str())) {
        remote_.push_back(*address);
        return Lookup::Found;
    }
    SetPhase(Phase::Resolving);
    bool answered = false;
    {
        LineWaits::TimerScope timer(waits_);
        const std::weak_ptr<const bool> self = alive_;
        auto cleanup = qScopeGuard([&] {
            if (!self.expired()) {
                lookup_.Abandon();
                if (phase_ == Phase::Resolving) SetPhase(Phase::Idle);
            }
        });
        lookup_.Start(host, [this, &answered](std::vector<Address> addresses, int error) {
            lastEventOk_ = error == 0;
            if (error != 0) lastError_ = error;
            remote_ = std::move(addresses);
            answered = true;
            waits_.WakeAll(Wake::Ready);
        });
        while (!answered && !waits_.TimedOut() && !waits_.CancelRequested()) {
            const Wake w = Await(LineWaits::For::Nothing);
            if (w == Wake::Destroyed) throw EAbortError(kLookupCanceled);
            if (w == Wake::Quit) waits_.CancelOnQuit();
        }
    }
    if (waits_.TimedOut()) return Lookup::TimedOut;
    if (waits_.CancelRequested()) return Lookup::Canceled;
    if (!lastEventOk_ || remote_.empty()) {
        remote_.clear();
        return Lookup::NoAddress;
    }
    if (events_.hostResolved) events_.hostResolved();
    return Lookup::Found;
}

void LineEndpoint::Connect(const std::function<Target()>& target)
{
    waits_.ClearCancel();
    if (Connected()) throw ESockError(kAlreadyConnected);
    implicitTls_ = target().implicitTls;

    for (int retry = 0;; ++retry) {
        const Lookup outcome = Resolve(target().host);
        if (outcome == Lookup::TimedOut) throw ESockError(kLookupTimedOut);
        if (outcome == Lookup::Canceled) throw ESockError(kLookupCanceled);
        if (outcome == Lookup::Found) break;
        if (retry > 0 || !events_.invalidHost || !events_.invalidHost())
            throw ESockError(kNullRemoteAddress);
    }

    // Each address in turn until one accepts; what the last one failed with is reported.
    std::string failure;
    bool failedInWait = false;
    const std::vector<Address> addresses = remote_;
    for (const Address& address : addresses) {
        if (fd_ < 0 || family_ != address.family) {
            if (fd_ >= 0) CloseEndpoint(fd_);
            fd_ = -1;
            family_ = address.family;
            OpenFresh(resetOnClose_);
            if (fd_ < 0) {
                failure = ErrorText(lastError_);
                failedInWait = false;
                continue;
            }
        }
        const std::string bindAddress = target().bindAddress;
        if (!bindAddress.empty()) {
            // Only an address of the socket's own family can be its source.
            const auto local = ParseNumericAddress(bindAddress.c_str());
            if (!local) throw ESockError(kBadBindAddress);
            if (local->family == address.family) {
                const SysResult bound = BindEndpoint(fd_, *local);
                if (bound.error != 0) {
                    failure = ErrorText(lastError_ = bound.error);
                    failedInWait = false;
                    Replace();
                    continue;
                }
            }
        }
        const auto port = static_cast<uint16_t>(target().port & 0xFFFF);
        if (ConnectTo(address, port, failure, failedInWait)) {
            if (implicitTls_) {
                const Target now = target();
                StartTls(now.host, now.tlsFingerprint);
            }
            return;
        }
    }
    // A connect refused at once raises its socket error; one that failed in the wait
    // is a failed connection attempt.
    if (failedInWait && events_.connectionFailed) events_.connectionFailed();
    throw ESockError(failure);
}

bool LineEndpoint::ConnectTo(const Address& address, uint16_t port, std::string& failure,
                             bool& inWait)
{
    lastEventOk_ = true;
    SetPhase(Phase::Connecting);
    const SysResult r = ConnectEndpoint(fd_, address, port);
    if (r.error != 0 && r.error != kErrWouldBlock) {
        lastError_ = r.error;
        failure = ErrorText(r.error);
        inWait = false;
        Replace();
        return false;
    }
    {
        LineWaits::TimerScope timer(waits_);
        while (phase_ == Phase::Connecting && !waits_.TimedOut() && !waits_.CancelRequested() &&
               lastEventOk_) {
            const Wake w = Await(LineWaits::For::ConnectCompleted);
            if (w == Wake::Destroyed) throw EAbortError(kConnectCanceled);
            if (w == Wake::Quit) waits_.CancelOnQuit();
        }
    }
    if (!waits_.TimedOut() && !waits_.CancelRequested() && lastEventOk_) return true;
    if (phase_ == Phase::Connecting) SetPhase(Phase::Idle);
    Replace();
    if (waits_.TimedOut() || waits_.CancelRequested()) {
        // The user's bound on the wait, or the user's cancel: no next address.
        if (events_.connectionFailed) events_.connectionFailed();
        throw ESockError(waits_.TimedOut() ? kConnectTimedOut : kConnectCanceled);
    }
    failure = kConnectFailed;
    inWait = true;
    return false;
}

void LineEndpoint::ConnectCompleted()
{
    const int error = PendingError(fd_);
    lastEventOk_ = error == 0;
    if (error != 0) {
        lastError_ = error;
    } else if (implicitTls_) {
        SetPhase(Phase::Handshaking);  // connected once the handshake is done
    } else {
        plain_.AllowReceiveWaits(kReceiveSliceMs);
        SetPhase(Phase::Connected);
        if (events_.connected) {
            try {
                events_.connected();
            } catch (...) {
            }
        }
    }
}

std::string LineEndpoint::RunHandshake()
{
    bool done = false;
    {
        LineWaits::TimerScope timer(waits_);
        // The whole handshake is one wait for the time-out: a server that takes the TCP
        // connection but never answers in TLS cannot keep the attempt open for ever.
        while (!waits_.TimedOut() && !waits_.CancelRequested()) {
            if (!tls_) break;  // a handler closed the socket meanwhile
            const Transport::Step step = tls_->Handshake();
            if (step != Transport::Step::WouldBlock) {
                done = step == Transport::Step::Done;
                break;
            }
            const Wake w = Await(TransportWait(LineWaits::For::Readable));
            if (w == Wake::Destroyed) throw EAbortError(kConnectCanceled);
            if (w == Wake::Quit) waits_.CancelOnQuit();
        }
    }
    if (done) {
        if (events_.trace)
            events_.trace(TraceDirection::Note,
                          "TLS " + tls_->Description() + "; " + tls_->PeerNames());
        return {};
    }
    if (waits_.TimedOut()) return kConnectTimedOut;
    if (waits_.CancelRequested() || !tls_) return kConnectCanceled;
    const TlsSession& tls = *tls_;
    switch (tls.Why()) {
        case TlsSession::Failure::Certificate:
            return kTlsCertificateRejected + tls.ErrorText();
        case TlsSession::Failure::Setup:
            return kTlsSetupFailed + tls.ErrorText();
        case TlsSession::Failure::Socket:
            lastError_ = tls.SocketError();
            return kTlsHandshakeFailed + ErrorText(tls.SocketError());
        default:
            return kTlsHandshakeFailed + tls.ErrorText();
    }
}

void LineEndpoint::StartTls(const std::string& host, const std::string& tlsFingerprint)
{
    Status(8, "TLS Handshake");
    tls_ = std::make_unique<TlsSession>(fd_, host, tlsFingerprint);
    const std::string message = RunHandshake();
    if (message.empty()) {
        SetPhase(Phase::Connected);
        if (events_.connected) {
            try {
                events_.connected();
            } catch (...) {
            }
        }
        return;
    }
    // Nothing of the session was sent: the socket goes, unread and unanswered.
    PeerCertificate refused = RefusedCertificate();
    Replace();
    if (events_.connectionFailed) events_.connectionFailed();
    if (!refused.sha256.empty()) throw ECertificateRejected(message, std::move(refused));
    throw ESockError(message);
}

void LineEndpoint::UpgradeToTls(const std::string& host, const std::string& tlsFingerprint)
{
    if (!Connected()) throw ESockError(kNotConnected);
    if (tls_) throw ESockError(kTlsAlreadyActive);
    if (reader_.Holds() || BytesWaiting(fd_)) {
        // Whoever sent them, they came before the protection the session is about to
        // get: reading them later would let them pass for protected replies.
        Close();
        throw ESockError(kPlaintextBeforeTls);
    }
    SetPhase(Phase::Upgrading);
    tls_ = std::make_unique<TlsSession>(fd_, host, tlsFingerprint);
    std::string message;
    try {
        message = RunHandshake();
    } catch (...) {
        Replace();
        throw;
    }
    if (message.empty()) {
        SetPhase(Phase::Connected);
        return;
    }
    // The session is over before any login: closed without a word in either protocol.
    PeerCertificate refused = RefusedCertificate();
    Replace();
    if (events_.disconnected) events_.disconnected();
    if (!refused.sha256.empty()) throw ECertificateRejected(message, std::move(refused));
    throw ESockError(message);
}

PeerCertificate LineEndpoint::RefusedCertificate() const
{
    if (!tls_ || tls_->Why() != TlsSession::Failure::Certificate) return {};
    return tls_->RefusedCertificate();
}

void LineEndpoint::TlsBroken()
{
    const std::string message = kTlsError + (tls_ ? tls_->ErrorText() : std::string());
    Close();
    throw ESockError(message);
}

Transport& LineEndpoint::Io()
{
    if (tls_) return *tls_;
    return plain_;
}

LineWaits::For LineEndpoint::TransportWait(LineWaits::For plain)
{
    if (!tls_) return plain;
    // TLS may have to send before it can read on, and read before it can send.
    const Want want = tls_->NextWait(Want::Readable);
    if (want == Want::Readable) return LineWaits::For::Readable;
    return plain == LineWaits::For::WritableOrReadable ? plain : LineWaits::For::Writable;
}

Wake LineEndpoint::Await(LineWaits::For what)
{
    const bool reads =
        what == LineWaits::For::Readable || what == LineWaits::For::WritableOrReadable;
    return waits_.Wait(what, reads && (reader_.Ready() || Io().InputReady()));
}

std::string LineEndpoint::TlsDescription() const
{
    return tls_ && Connected() ? tls_->Description() : std::string();
}

void LineEndpoint::IdleReadable()
{
    if (!Connected()) return;
    // Tell data waiting for the next ReadLine from the peer's close. Bytes received
    // already are waiting too: the close then waits until they are read.
    if (reader_.Holds()) return;  // stays disarmed until the next call
    const SysResult r = reader_.Fill(Io());
    if (r.error == kErrWouldBlock) {
        waits_.Arm();
        return;
    }
    if (r.error == 0 && r.value > 0) return;
    ClosedByPeer(r.error);
}

void LineEndpoint::ClosedByPeer(int error)
{
    lastEventOk_ = error == 0;
    try {
        Close();
    } catch (...) {
        // Exceptions of handlers called from a notification go nowhere.
    }
}

void LineEndpoint::Send(const char* bytes, size_t length, const char* aborted)
{
    LineWaits::TimerScope timer(waits_);
    if (!waits_.CancelRequested()) {
        const size_t total = length != 0 ? length : std::strlen(bytes);
        size_t sent = 0;
        while (sent < total && !waits_.CancelRequested()) {
            const SysResult r = Io().Send(bytes + sent, total - sent);
            if (r.error == 0) {
                if (r.value == 0) break;
                sent += static_cast<size_t>(r.value);
                continue;
            }
            if (r.error == kErrTls) TlsBroken();
            lastError_ = r.error;
            RaiseUnless(kErrWouldBlock);
            // The socket's send queue is full. A server that answers commands sent ahead
            // may itself wait until its answers are read before it reads on: they are
            // received meanwhile, into the reader, for the ReadLine calls to come.
            const bool readToo = reader_.CanTakeMore();
            const Wake w = Await(TransportWait(readToo ? LineWaits::For::WritableOrReadable
                                                       : LineWaits::For::Writable));
            if (w == Wake::Destroyed) throw EAbortError(aborted);
            if (w == Wake::Quit) waits_.CancelOnQuit();
            while (readToo && reader_.CanTakeMore()) {
                const SysResult got = reader_.Fill(Io(), true);
                if (got.error != 0 || got.value == 0) break;  // ReadLine meets it again
            }
        }
    }
    if (waits_.CancelRequested()) {
        waits_.ClearCancel();
        throw EAbortError(aborted);
    }
}

std::string LineEndpoint::ReadLine(const char* aborted)
{
    std::string line;
    // A line received already, with the event loop's turn not due yet, is handed out at
    // once: no wait can come of it, so it needs neither the time-out nor a wait's
    // bookkeeping. A cancel asked meanwhile still wins (below).
    const auto start = std::chrono::steady_clock::now();
    if (!waits_.CancelRequested() && start - waits_.LastTurn() <= kMaxTimeWithoutEvents &&
        reader_.TakeHeld(line)) {
        waits_.Arm();  // the idle watch again: it may have stood down for this line's bytes
        return line;
    }
    LineWaits::TimerScope timer(waits_);
    waits_.NoteCallStart(start);  // slices slept in the socket count towards the time-out
    const std::weak_ptr<const bool> self = alive_;
    auto rearm = qScopeGuard([&] {
        // The idle watch again: it may have stood down for this line's bytes.
        if (!self.expired()) waits_.Arm();
    });
    // Lines already received are handed out without a wait, so none may run for long.
    bool turnDue = start - waits_.LastTurn() > kMaxTimeWithoutEvents;
    for (;;) {
        // A cancel asked before the line came wins; the line stays for the next call.
        if (waits_.CancelRequested()) break;
        if (!turnDue) {
            // Until the turn is due, a reply not here yet is awaited in the socket: one
            // read that sleeps for it where the transport can, a sleep then a read where
            // it cannot.
            int error = 0;
            switch (reader_.Next(Io(), line, error, TurnLeftMs() > 0)) {
                case LineReader::Got::Line:
                    return line;
                case LineReader::Got::Closed:
                    // An unfinished line is dropped, and the close is taken as notified
                    // now, so nothing more is sent into a dead connection.
                    ClosedByPeer(0);
                    return {};
                case LineReader::Got::TooLong:
                    Close();
                    throw ESockError(kLineTooLong);
                case LineReader::Got::Failed:
                    lastError_ = error;
                    if (error == kErrNotConnected)
                        return {};  // the peer's close has already replaced the socket
                    if (error == kErrTls) TlsBroken();
                    RaiseUnless(kErrWouldBlock);
                    break;
                case LineReader::Got::WouldBlock:
                    break;
            }
            const int ms = TurnLeftMs();
            if (ms > 0 && Io().WaitsInReceive()) continue;
            if (ms > 0 && TransportWait(LineWaits::For::Readable) == LineWaits::For::Readable &&
                AwaitReadable(fd_, ms))
                continue;
        }
        turnDue = false;
        // With a line held or bytes waiting this returns after one pass of the event loop.
        const Wake w = Await(TransportWait(LineWaits::For::Readable));
        if (w == Wake::Destroyed) throw EAbortError(aborted);
        if (w == Wake::Quit) waits_.CancelOnQuit();
    }
    waits_.ClearCancel();
    throw EAbortError(aborted);
}

int LineEndpoint::TurnLeftMs() const
{
    using namespace std::chrono;
    const auto left = kMaxTimeWithoutEvents - (steady_clock::now() - waits_.LastTurn());
    return static_cast<int>(duration_cast<milliseconds>(left).count());
}

bool LineEndpoint::DataAvailable()
{
    if (reader_.Holds()) return true;
    const SysResult r = reader_.Fill(Io());
    return r.error == 0 && r.value > 0;
}

void LineEndpoint::ClearInput()
{
    // What is discarded is discarded: a failure here has nothing left to lose.
    reader_.Drop();
    reader_.Fill(Io());
    reader_.Drop();
}

}  // namespace ovrilo::net
