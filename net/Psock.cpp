// SPDX-License-Identifier: GPL-3.0-or-later
// The line connection as its users know it: its published properties, handlers and
// status texts, over its two parts, the waits (net/LineWaits) and the endpoint
// (net/LineEndpoint).

#include "net/Psock.h"

#include <cstring>

#include "net/LineEndpoint.h"
#include "net/LineWaits.h"

using ovrilo::net::LineEndpoint;
using ovrilo::net::LineWaits;
using ovrilo::net::TraceDirection;
using ovrilo::net::Wake;

namespace {

// Forwards each connection call to the endpoint or its waits and keeps for itself the properties,
// the handlers, the status text and a mirror of the connected state. The constructor wires the
// parts back to the component through callbacks, so a change or a time-out noticed below comes
// back up as a handler call or a new connected_. Commands go down through Writeln, Write and
// SendBuffer, and replies come up through ReadLine and ReadLn. A cancel is only requested here,
// and the wait in progress ends itself on it.
const char* const kInitFailed = "Initializaton of windows sockets failed";
const char* const kNotConnected = "Not Connected";
const char* const kSendAborted = "Socket send aborted";
const char* const kReadAborted = "Socket readln aborted";
const char* const kWriteTooLong = "Text too long to send";

}  // namespace

struct TPowersock::Impl {
    // Declared first, gone last: the endpoint waits through it to its end.
    LineWaits waits;
    LineEndpoint endpoint;

    Impl(LineWaits::Handlers handlers, LineEndpoint::Events events)
        : waits(std::move(handlers)), endpoint(waits, std::move(events))
    {
    }
};

TPowersock::TPowersock(QObject* owner) : QObject(owner)
{
    // This runs before d_ exists, so StatusMessage may touch only the component's own members.
    StatusMessage(8, "Create");
    LineWaits::Handlers handlers;
    handlers.status = [this](uint8_t level, const std::string& text) {
        StatusMessage(level, text);
    };
    // Read through the component each time it is asked for, so a TimeOut set after construction
    // counts too.
    handlers.timeOutMs = [this] { return TimeOut; };
    handlers.timedOut = [this] { TimerFired(); };
    LineEndpoint::Events events;
    // Copied here because handlers is moved from further down.
    events.status = handlers.status;
    events.connectedChanged = [this](bool connected) { connected_ = connected; };
    events.connected = [this] {
        if (OnConnect) OnConnect(this);
    };
    events.connectionFailed = [this] {
        if (OnConnectionFailed) OnConnectionFailed(this);
    };
    events.disconnected = [this] {
        if (OnDisconnect) OnDisconnect(this);
    };
    events.hostResolved = [this] {
        if (OnHostResolved) OnHostResolved(this);
    };
    // False unless a handler is set and sets handled itself, so an unset OnInvalidHost counts as
    // not handled.
    events.invalidHost = [this] {
        if (!OnInvalidHost) return false;
        bool handled = false;
        OnInvalidHost(handled);
        return handled;
    };
    events.trace = [this](TraceDirection direction, std::string_view text) {
        if (OnTrace) OnTrace(direction, text);
    };
    d_ = std::make_unique<Impl>(std::move(handlers), std::move(events));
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
    destroying_ = true;
    // Waits in progress are told of the destruction first, while both parts they run through still
    // exist.
    Waits().WakeAll(Wake::Destroyed);
    // An exception leaving a destructor would end the program, so both closing steps swallow
    // theirs. Abort is virtual, but from here it is this class's own version that runs.
    try {
        Abort();
    } catch (...) {
    }
    Waits().Retire();
    Endpoint().AbandonLookup();
    Endpoint().Retire();
    try {
        RequestCloseSocket();
    } catch (...) {
    }
}

LineEndpoint& TPowersock::Endpoint() const
{
    return d_->endpoint;
}

LineWaits& TPowersock::Waits() const
{
    return d_->waits;
}

void TPowersock::InitWinsock()
{
    StatusMessage(8, "Initializing Winsock");
    Endpoint().OpenFirst();
    // What this raises reaches the constructor, which replaces it with the one text kInitFailed.
    if (!Endpoint().Open()) ErrorManager(ovrilo::net::kErrWouldBlock);
}

int TPowersock::LastErrorNumber() const
{
    return Endpoint().LastError();
}

bool TPowersock::TimedOut() const
{
    return Waits().TimedOut();
}

std::string TPowersock::TlsDescription() const
{
    return Endpoint().TlsDescription();
}

void TPowersock::Connect()
{
    StatusMessage(8, "Connecting");
    // The properties as they are at each step: a handler may change them meanwhile.
    Endpoint().Connect([this] {
        LineEndpoint::Target target;
        target.host = Host;
        target.port = Port;
        target.implicitTls = ImplicitTls;
        target.tlsFingerprint = TlsFingerprint;
        target.bindAddress = BindAddress;
        return target;
    });
}

void TPowersock::UpgradeToTls()
{
    StatusMessage(8, "TLS Upgrade");
    Endpoint().UpgradeToTls(Host, TlsFingerprint);
}

void TPowersock::Disconnect()
{
    StatusMessage(8, "Disconnecting");
    RequestCloseSocket();
}

void TPowersock::RequestCloseSocket()
{
    Endpoint().Close();
}

void TPowersock::CertifyConnect()
{
    StatusMessage(8, "Checking Connection");
    // OnConnectionRequired gets one chance. Setting handled is not enough: the loop tests
    // connected_ again, and a second round (tries = 1) without a connection raises.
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
    Endpoint().Send(bytes, length, kSendAborted);
}

void TPowersock::Write(const std::string& text)
{
    StatusMessage(8, "Write");
    // The text ends at its first NUL byte, as a C string would.
    const size_t length = std::strlen(text.c_str());
    // The limit also keeps the cast to uint16_t below exact. With 65,536 as the limit, 65,535
    // bytes still pass; through Writeln, whose line end adds two, the text itself may have 65,533.
    if (length >= LineEndpoint::kLineBufferSize) throw ESockError(kWriteTooLong);
    // Traced before it is sent, so a transcript also shows a text whose sending then failed.
    if (OnTrace) OnTrace(TraceDirection::Sent, std::string_view(text.data(), length));
    SendBuffer(text.data(), static_cast<uint16_t>(length));
}

void TPowersock::Writeln(const std::string& text)
{
    StatusMessage(8, "Writeln");
    Write(text + "\r\n");
}

std::string TPowersock::ReadLn()
{
    std::string line = ReadLine();
    if (OnTrace) {
        // A line keeps its line end, so even a blank one is not empty here; empty means the peer
        // closed.
        if (line.empty())
            OnTrace(TraceDirection::Note, "no line: the connection was closed");
        else
            OnTrace(TraceDirection::Received, line);
    }
    return line;
}

std::string TPowersock::ReadLine()
{
    StatusMessage(8, "ReadLn");
    return Endpoint().ReadLine(kReadAborted);
}

std::string TPowersock::Transaction(const std::string& command)
{
    StatusMessage(8, "Transaction");
    Writeln(command);
    std::string reply = ReadLn();
    // An empty reply is not reported, so it cannot overwrite the last status text.
    if (!reply.empty()) StatusMessage(1, reply);
    return reply;
}

bool TPowersock::DataAvailable()
{
    StatusMessage(8, "Data Available");
    return Endpoint().DataAvailable();
}

void TPowersock::ClearInput()
{
    StatusMessage(8, "Clearing Input");
    Endpoint().ClearInput();
}

void TPowersock::RunAside(std::function<void()> work, const char* abortText)
{
    Waits().RunAside(std::move(work), abortText);
}

void TPowersock::StatusMessage(uint8_t level, const std::string& text)
{
    // A higher level is a finer detail: with ReportLevel 4, messages of level 1 and 4 pass and
    // those of level 8 are dropped without changing status_. At the default 0, all three are
    // dropped.
    if (level > ReportLevel) return;
    status_ = text;
    if (!destroying_ && OnStatus) {
        // Status messages are sent in the middle of operations, so a throwing handler must not
        // break off the one that reports.
        try {
            OnStatus(this, text);
        } catch (...) {
        }
    }
}

std::string TPowersock::SocketErrorStr(int number)
{
    return Endpoint().ErrorText(number);
}

std::string TPowersock::ErrorManager(int expected)
{
    Endpoint().RaiseUnless(expected);
    // Reached only when nothing was raised, so the returned text is always empty.
    return {};
}

void TPowersock::TimerOn()
{
    Waits().StartTimer();
}

void TPowersock::TimerOff()
{
    Waits().StopTimer();
}

void TPowersock::TimerFired()
{
    StatusMessage(8, "Timer Triggered");
    TimerOff();
    // Marked before the cancel, so that whoever sees the wait end can tell a time-out from a
    // user's cancel.
    Waits().MarkTimedOut();
    Abort();
}

void TPowersock::Cancel()
{
    StatusMessage(8, "Canceling");
    Waits().RequestCancel();
}

void TPowersock::Abort()
{
    StatusMessage(8, "Abort");
    // Cancel does the work and is not virtual; a subclass that overrides Abort is reached by a
    // time-out too, since TimerFired calls Abort.
    Cancel();
}
