// SPDX-License-Identifier: GPL-3.0-or-later
// Commands and the replies they owe: the one place a command goes out, reading each line
// the server sends accounted to the reply it belongs to, and the summary commands sent
// ahead when the server pipelines. The session's operations are in Nmpop3.cpp.

#include "net/Nmpop3.h"

#include <cstdint>
#include <string>

#include "core/Pop3Text.h"

namespace {

// ReadLn's empty result: the server closed the connection before its reply line ended.
const char* const kConnectionClosed = "Connection closed by server";
const char* const kTooManyOwed = "Too many replies owed";
const char* const kCapabilitiesTooLong = "The server's capability list (CAPA) is too long";
// Bytes of a CAPA reply read at most. Real lists are a few hundred bytes; this leaves room
// for lists thousands of times longer, all read in linear time, before the connection
// is dropped.
constexpr size_t kMaxCapabilityBytes = 8 * 1024 * 1024;
// Replies owed at most: a window of the shortest commands ("TOP 1 0", "LIST 1"), and a few.
constexpr size_t kMaxOwed = 2 * TNMPOP3::kPipelineBytes / 8 + 4;

}  // namespace

std::string TNMPOP3::Exchange(const std::string& line, bool multiLine, size_t bodyLimit,
                              bool privateBody)
{
    // A summary's TOP that failed to go out ahead is no concern of another command.
    nextSendFailure_ = nullptr;
    failedNext_ = 0;
    Drain();
    StatusMessage(8, "Transaction");
    Writeln(line);
    Owe(multiLine, 0, bodyLimit, privateBody);
    return ReadOwedLine();
}

std::string TNMPOP3::Command(const std::string& line, bool multiLine)
{
    std::string reply = Exchange(line, multiLine);
    StatusMessage(1, secrets_.empty() ? reply : Masked(reply));
    return reply;
}

std::string TNMPOP3::ReadReply()
{
    std::string reply = ReadLn();
    if (reply.empty()) throw ESockError(kConnectionClosed);
    return reply;
}

void TNMPOP3::Owe(bool multiLine, uint32_t commandBytes, size_t bodyLimit, bool privateBody)
{
    // SendAhead never owes more than a window; more would be a fault of this class.
    if (owed_.size() >= kMaxOwed) throw Exception(kTooManyOwed);
    owed_.push_back(Owed{multiLine, commandBytes, bodyLimit, privateBody});
    aheadBytes_ += commandBytes;
}

std::string TNMPOP3::ReadOwedLine()
{
    // A line of a message's body is the user's mail: the trace notes it, never shows it.
    const bool hidden = !owed_.empty() && owedInBody_ && owed_.front().privateBody;
    std::string line = hidden ? ReadLine() : ReadLn();
    if (hidden && line.empty() && OnTrace)
        OnTrace(ovrilo::net::TraceDirection::Note, "no line: the connection was closed");
    if (line.empty()) {
        ForgetOwed();
        throw ESockError(kConnectionClosed);
    }
    if (owed_.empty()) return line;
    bool done = false;
    if (!owedInBody_) {
        // A negative status line is the whole reply, also for a multi-line command.
        if (owed_.front().multiLine && IsPositive(line)) {
            owedInBody_ = true;
            owedBodyBytes_ = 0;
            owedBodyLines_ = 0;
        } else {
            done = true;
        }
    } else if (ovrilo::IsEndLine(line)) {
        done = true;
    } else {
        // A reply read only to be discarded is bounded as well: a server that never ends
        // one must not keep the client reading for ever.
        owedBodyBytes_ += line.size();
        ++owedBodyLines_;
        if (owedBodyBytes_ > owed_.front().bodyLimit) {
            RequestCloseSocket();
            ForgetOwed();
            throw ESockError(kHeaderTooLong);
        }
    }
    if (done) {
        if (hidden && OnTrace)
            OnTrace(ovrilo::net::TraceDirection::Note,
                    "the message: " + std::to_string(owedBodyLines_) + " lines, " +
                        std::to_string(owedBodyBytes_) + " bytes, not shown");
        owedInBody_ = false;
        aheadBytes_ -= owed_.front().commandBytes;
        owed_.pop_front();
    }
    return line;
}

void TNMPOP3::Drain()
{
    if (owed_.empty()) return;
    // What was sent ahead is gone with it: the next summary starts afresh.
    aheadNext_ = 0;
    aheadLast_ = 0;
    while (!owed_.empty()) {
        if (!connected_) {
            ForgetOwed();
            return;
        }
        ReadOwedLine();
    }
}

void TNMPOP3::ForgetOwed()
{
    nextSendFailure_ = nullptr;
    failedNext_ = 0;
    owed_.clear();
    aheadBytes_ = 0;
    owedInBody_ = false;
    aheadNext_ = 0;
    aheadLast_ = 0;
}

TNMPOP3::Pipelining TNMPOP3::AskPipelining()
{
    if (!capabilitiesAsked_) AskCapabilities();
    return capabilities_.pipelining ? Pipelining::On : Pipelining::Off;
}

void TNMPOP3::AskCapabilities()
{
    capabilities_ = {};
    capabilitiesAsked_ = true;
    const std::string reply = Command("CAPA", true);
    if (!IsPositive(reply)) return;  // a server before RFC 2449
    ovrilo::Pop3Capabilities capabilities;
    // Lines past what Pop3Capabilities keeps are read only to reach the reply's end, at
    // the cost of reading them: the session goes on with what came first. Past
    // kMaxCapabilityBytes the server is taken to be talking without end.
    size_t bytes = 0;
    for (;;) {
        const std::string line = ReadOwedLine();
        if (ovrilo::IsEndLine(line)) break;
        bytes += line.size();
        if (bytes > kMaxCapabilityBytes) {
            RequestCloseSocket();
            ForgetOwed();
            throw ESockError(kCapabilitiesTooLong);
        }
        capabilities.Add(line);
    }
    capabilities.known = true;
    capabilities_ = std::move(capabilities);
    // After login the server tells this user's own LOGIN-DELAY (RFC 2449, 6.5): kept for
    // the next login of the account, which the server may refuse for coming too soon.
    if (!loginMethodUsed_.empty()) {
        if (capabilities_.loginDelaySeconds)
            loginDelays_[AccountKey()] = *capabilities_.loginDelaySeconds;
        else
            loginDelays_.erase(AccountKey());
    }
}

std::string TNMPOP3::AccountKey() const
{
    return Host + "\n" + std::to_string(Port) + "\n" + UserID;
}

std::optional<long> TNMPOP3::LoginDelaySeconds() const
{
    const auto remembered = loginDelays_.find(AccountKey());
    if (remembered != loginDelays_.end()) return remembered->second;
    return capabilities_.loginDelaySeconds;
}

void TNMPOP3::SendAhead(int n)
{
    // Only when half the window has been answered: one send then carries many commands.
    // Message n's own commands must be out, whatever is owed.
    if (aheadLast_ >= n && aheadBytes_ >= kPipelineBytes / 2) return;
    int64_t last = aheadLast_;
    aheadBatch_.clear();
    while (last < messageCount_ && (last < n || aheadBytes_ < kPipelineBytes)) {
        ++last;
        const size_t before = aheadBatch_.size();
        aheadBatch_.append(ovrilo::TopCommand(last, 0)).append("\r\n");
        const size_t top = aheadBatch_.size() - before;
        aheadBatch_.append(ovrilo::ListCommand(last)).append("\r\n");
        Owe(true, static_cast<uint32_t>(top));
        Owe(false, static_cast<uint32_t>(aheadBatch_.size() - before - top));
    }
    if (aheadBatch_.empty()) return;
    try {
        Write(aheadBatch_);
    } catch (...) {
        // How much of the batch went out is unknown, so no later reply could be told
        // apart: the connection goes with it.
        ForgetOwed();
        if (connected_) {
            try {
                RequestCloseSocket();
            } catch (...) {
            }
        }
        throw;
    }
    aheadLast_ = static_cast<int>(last);
}

void TNMPOP3::SendNextTop(int next)
{
    try {
        StatusMessage(8, "Transaction");
        Writeln(ovrilo::TopCommand(next, 0));
    } catch (const ESockError&) {
        // Nothing is owed for it. The call for `next` raises what this send met, as its own
        // send would have, after the caller has dealt with the summary it has.
        nextSendFailure_ = std::current_exception();
        failedNext_ = next;
        return;
    }
    Owe(true);
    aheadNext_ = next;
}
