// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting: looking the host up, trying its addresses in turn, the TLS handshake, and
// closing again.

#include "net/Psock.h"

#include <QPointer>
#include <QScopeGuard>
#include <vector>

#include "net/PsockImpl.h"

using ovrilo::net::Address;
using ovrilo::net::kErrWouldBlock;
using ovrilo::net::SysResult;
using ovrilo::net::TlsSession;
using ovrilo::net::Transport;
using ovrilo::net::Wake;
using namespace ovrilo::net::line;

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
const char* const kBadBindAddress = "Bad local address";
const char* const kTlsAlreadyActive = "TLS already active";
const char* const kPlaintextBeforeTls = "Plaintext after the TLS go-ahead";

}  // namespace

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
        while (!answered && !d_->waiting.timedOut && !d_->waiting.cancelRequested) {
            const Wake w = Wait(WaitFor::Nothing);
            if (w == Wake::Destroyed) throw EAbortError(kLookupCanceled);
            if (w == Wake::Quit) d_->waiting.cancelRequested = true;
        }
    }
    if (d_->waiting.timedOut) return Lookup::TimedOut;
    if (d_->waiting.cancelRequested) return Lookup::Canceled;
    if (!d_->lastEventOk || d_->remote.empty()) {
        d_->remote.clear();
        return Lookup::NoAddress;
    }
    if (OnHostResolved) OnHostResolved(this);
    return Lookup::Found;
}

void TPowersock::Connect()
{
    StatusMessage(8, "Connecting");
    d_->waiting.cancelRequested = false;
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
        if (d_->endpoint.fd < 0 || d_->endpoint.family != addresses[i].family) {
            if (d_->endpoint.fd >= 0) ovrilo::net::CloseEndpoint(d_->endpoint.fd);
            d_->endpoint.fd = -1;
            d_->endpoint.family = addresses[i].family;
            OpenFreshEndpoint(d_->endpoint.resetOnClose);
            if (d_->endpoint.fd < 0) {
                failure = SocketErrorStr(lastError_ = d_->lastSocketError);
                failedInWait = false;
                continue;
            }
        }
        if (!BindAddress.empty()) {
            // Only an address of the endpoint's own family can be its source.
            const auto local = ovrilo::net::ParseNumericAddress(BindAddress.c_str());
            if (!local) throw ESockError(kBadBindAddress);
            if (local->family == addresses[i].family) {
                const SysResult bound = ovrilo::net::BindEndpoint(d_->endpoint.fd, *local);
                if (bound.error != 0) {
                    failure = SocketErrorStr(lastError_ = d_->lastSocketError = bound.error);
                    failedInWait = false;
                    ReplaceEndpoint();
                    continue;
                }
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
    const SysResult r = ovrilo::net::ConnectEndpoint(d_->endpoint.fd, address,
                                                     static_cast<uint16_t>(Port & 0xFFFF));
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
        while (d_->phase == Phase::Connecting && !d_->waiting.timedOut &&
               !d_->waiting.cancelRequested && d_->lastEventOk) {
            const Wake w = Wait(WaitFor::ConnectCompleted);
            if (w == Wake::Destroyed) throw EAbortError(kConnectCanceled);
            if (w == Wake::Quit) d_->waiting.cancelRequested = true;
        }
    }
    if (!d_->waiting.timedOut && !d_->waiting.cancelRequested && d_->lastEventOk) return true;
    if (d_->phase == Phase::Connecting) SetPhase(Phase::Idle);
    ReplaceEndpoint();
    if (d_->waiting.timedOut || d_->waiting.cancelRequested) {
        // The user's bound on the wait, or the user's cancel: no next address.
        if (OnConnectionFailed) OnConnectionFailed(this);
        throw ESockError(d_->waiting.timedOut ? kConnectTimedOut : kConnectCanceled);
    }
    failure = kConnectFailed;
    inWait = true;
    return false;
}

std::string TPowersock::RunHandshake()
{
    QPointer<TPowersock> self(this);
    bool done = false;
    {
        TimerScope timer(this);
        // The whole handshake is one wait for the time-out: a server that takes the TCP
        // connection but never answers in TLS cannot keep the attempt open for ever.
        while (!d_->waiting.timedOut && !d_->waiting.cancelRequested) {
            if (!d_->endpoint.tls) break;  // a handler closed the endpoint meanwhile
            const Transport::Step step = d_->endpoint.tls->Handshake();
            if (step != Transport::Step::WouldBlock) {
                done = step == Transport::Step::Done;
                break;
            }
            const Wake w = Wait(TransportWait(WaitFor::Readable));
            if (w == Wake::Destroyed) throw EAbortError(kConnectCanceled);
            if (w == Wake::Quit) d_->waiting.cancelRequested = true;
        }
    }
    if (done) {
        if (OnTrace) {
            const TlsSession& tls = *d_->endpoint.tls;
            OnTrace(ovrilo::net::TraceDirection::Note,
                    "TLS " + tls.Description() + "; " + tls.PeerNames());
        }
        return {};
    }
    if (d_->waiting.timedOut) return kConnectTimedOut;
    if (d_->waiting.cancelRequested || !d_->endpoint.tls) return kConnectCanceled;
    const TlsSession& tls = *d_->endpoint.tls;
    switch (tls.Why()) {
        case TlsSession::Failure::Certificate:
            return kTlsCertificateRejected + tls.ErrorText();
        case TlsSession::Failure::Setup:
            return kTlsSetupFailed + tls.ErrorText();
        case TlsSession::Failure::Socket:
            lastError_ = d_->lastSocketError = tls.SocketError();
            return kTlsHandshakeFailed + SocketErrorStr(tls.SocketError());
        default:
            return kTlsHandshakeFailed + tls.ErrorText();
    }
}

void TPowersock::StartTls()
{
    StatusMessage(8, "TLS Handshake");
    d_->endpoint.tls = std::make_unique<TlsSession>(d_->endpoint.fd, Host, TlsFingerprint);
    const std::string message = RunHandshake();
    if (message.empty()) {
        SetPhase(Phase::Connected);
        if (OnConnect) {
            try {
                OnConnect(this);
            } catch (...) {
            }
        }
        return;
    }
    // Nothing of the session was sent: the endpoint goes, unread and unanswered.
    ovrilo::net::PeerCertificate refused = RefusedCertificate();
    ReplaceEndpoint();
    if (OnConnectionFailed) OnConnectionFailed(this);
    if (!refused.sha256.empty()) throw ECertificateRejected(message, std::move(refused));
    throw ESockError(message);
}

void TPowersock::UpgradeToTls()
{
    StatusMessage(8, "TLS Upgrade");
    if (!connected_) throw ESockError(kNotConnected);
    if (d_->endpoint.tls) throw ESockError(kTlsAlreadyActive);
    if (d_->endpoint.reader.Holds() || ovrilo::net::BytesWaiting(d_->endpoint.fd)) {
        // Whoever sent them, they came before the protection the session is about to
        // get: reading them later would let them pass for protected replies.
        RequestCloseSocket();
        throw ESockError(kPlaintextBeforeTls);
    }
    SetPhase(Phase::Upgrading);
    d_->endpoint.tls = std::make_unique<TlsSession>(d_->endpoint.fd, Host, TlsFingerprint);
    std::string message;
    try {
        message = RunHandshake();
    } catch (...) {
        ReplaceEndpoint();
        throw;
    }
    if (message.empty()) {
        SetPhase(Phase::Connected);
        return;
    }
    // The session is over before any login: closed without a word in either protocol.
    ovrilo::net::PeerCertificate refused = RefusedCertificate();
    ReplaceEndpoint();
    if (OnDisconnect) OnDisconnect(this);
    if (!refused.sha256.empty()) throw ECertificateRejected(message, std::move(refused));
    throw ESockError(message);
}

ovrilo::net::PeerCertificate TPowersock::RefusedCertificate() const
{
    if (!d_->endpoint.tls || d_->endpoint.tls->Why() != TlsSession::Failure::Certificate) return {};
    return d_->endpoint.tls->RefusedCertificate();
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
    d_->endpoint.tls.reset();
    d_->endpoint.reader.Clear();
    d_->waiting.readNotifier->setEnabled(false);
    d_->waiting.writeNotifier->setEnabled(false);
    if (d_->endpoint.fd >= 0) ovrilo::net::CloseEndpoint(d_->endpoint.fd);
    d_->endpoint.fd = -1;
    OpenFreshEndpoint(d_->endpoint.resetOnClose);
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
    d_->endpoint.reader.Clear();
    if (d_->endpoint.tls) {
        d_->endpoint.tls->Shutdown();
        d_->endpoint.tls.reset();
    }
    if (d_->endpoint.fd < 0) return;
    // A notifier must not watch a closed descriptor.
    d_->waiting.readNotifier->setEnabled(false);
    d_->waiting.writeNotifier->setEnabled(false);
    const SysResult r = ovrilo::net::CloseEndpoint(d_->endpoint.fd);
    d_->endpoint.fd = -1;
    d_->endpoint.plain.SetEndpoint(-1);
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
