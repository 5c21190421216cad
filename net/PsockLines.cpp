// SPDX-License-Identifier: GPL-3.0-or-later
// Lines: sending commands and reading replies a line at a time, with the waits between.

#include "net/Psock.h"

#include <QPointer>
#include <QScopeGuard>
#include <chrono>
#include <cstring>
#include <utility>

#include "net/PsockImpl.h"

using ovrilo::net::kErrNotConnected;
using ovrilo::net::kErrWouldBlock;
using ovrilo::net::LineReader;
using ovrilo::net::SysResult;
using ovrilo::net::Wake;
using namespace ovrilo::net::line;

namespace {

const char* const kSendAborted = "Socket send aborted";
const char* const kReadAborted = "Socket readln aborted";
// The connection is dropped with it: what follows the cut-off part is no reply line.
const char* const kLineTooLong = "Line too long";
const char* const kWriteTooLong = "Text too long to send";

}  // namespace

void TPowersock::SendBuffer(const char* bytes, uint16_t length)
{
    StatusMessage(4, "Sending Buffer");
    TimerScope timer(this);
    if (!d_->waiting.cancelRequested) {
        const size_t total = length != 0 ? length : std::strlen(bytes);
        size_t sent = 0;
        while (sent < total && !d_->waiting.cancelRequested) {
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
            const bool readToo = d_->endpoint.reader.CanTakeMore();
            const Wake w =
                Wait(TransportWait(readToo ? WaitFor::WritableOrReadable : WaitFor::Writable));
            if (w == Wake::Destroyed) throw EAbortError(kSendAborted);
            if (w == Wake::Quit) d_->waiting.cancelRequested = true;
            while (readToo && d_->endpoint.reader.CanTakeMore()) {
                const SysResult got = d_->endpoint.reader.Fill(Io(), true);
                if (got.error != 0 || got.value == 0) break;  // ReadLn meets it again
            }
        }
    }
    if (d_->waiting.cancelRequested) {
        d_->waiting.cancelRequested = false;
        throw EAbortError(kSendAborted);
    }
}

void TPowersock::Write(const std::string& text)
{
    StatusMessage(8, "Write");
    // The text ends at its first NUL byte, as a C string would.
    const size_t length = std::strlen(text.c_str());
    if (length >= kLineBufferSize) throw ESockError(kWriteTooLong);
    if (OnTrace) OnTrace(ovrilo::net::TraceDirection::Sent, std::string_view(text.data(), length));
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
        if (line.empty())
            OnTrace(ovrilo::net::TraceDirection::Note, "no line: the connection was closed");
        else
            OnTrace(ovrilo::net::TraceDirection::Received, line);
    }
    return line;
}

std::string TPowersock::ReadLine()
{
    StatusMessage(8, "ReadLn");
    std::string line;
    // A line received already, with the event loop's turn not due yet, is handed out at
    // once: no wait can come of it, so it needs neither the time-out nor a wait's
    // bookkeeping. A cancel asked meanwhile still wins (below).
    const auto start = std::chrono::steady_clock::now();
    if (!d_->waiting.cancelRequested &&
        start - d_->waiting.lastEventTurn <= kMaxTimeWithoutEvents &&
        d_->endpoint.reader.TakeHeld(line)) {
        Arm();  // the idle watch again: it may have stood down for this line's bytes
        return line;
    }
    TimerScope timer(this);
    d_->waiting.timerStart = start;  // slices slept in the socket count towards the time-out
    QPointer<TPowersock> self(this);
    auto rearm = qScopeGuard([&] {
        if (self) Arm();  // the idle watch again: it may have stood down for this line's bytes
    });
    // Lines already received are handed out without a wait, so none may run for long.
    bool turnDue = start - d_->waiting.lastEventTurn > kMaxTimeWithoutEvents;
    for (;;) {
        // A cancel asked before the line came wins; the line stays for the next call.
        if (d_->waiting.cancelRequested) break;
        if (!turnDue) {
            // Until the turn is due, a reply not here yet is awaited in the socket: one
            // read that sleeps for it where the transport can, a sleep then a read where
            // it cannot.
            int error = 0;
            switch (d_->endpoint.reader.Next(Io(), line, error, TurnLeftMs() > 0)) {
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
                ovrilo::net::AwaitReadable(d_->endpoint.fd, ms))
                continue;
        }
        turnDue = false;
        // With a line held or bytes waiting this returns after one pass of the event loop.
        const Wake w = Wait(TransportWait(WaitFor::Readable));
        if (w == Wake::Destroyed) throw EAbortError(kReadAborted);
        if (w == Wake::Quit) d_->waiting.cancelRequested = true;
    }
    d_->waiting.cancelRequested = false;
    throw EAbortError(kReadAborted);
}

int TPowersock::TurnLeftMs() const
{
    using namespace std::chrono;
    const auto left = kMaxTimeWithoutEvents - (steady_clock::now() - d_->waiting.lastEventTurn);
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
    if (d_->endpoint.reader.Holds()) return true;
    const SysResult r = d_->endpoint.reader.Fill(Io());
    return r.error == 0 && r.value > 0;
}

void TPowersock::ClearInput()
{
    StatusMessage(8, "Clearing Input");
    // What is discarded is discarded: a failure here has nothing left to lose.
    d_->endpoint.reader.Drop();
    d_->endpoint.reader.Fill(Io());
    d_->endpoint.reader.Drop();
}
