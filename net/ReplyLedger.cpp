// SPDX-License-Identifier: GPL-3.0-or-later

#include "net/ReplyLedger.h"

#include <utility>

#include "core/Errors.h"
#include "core/Pop3Text.h"

namespace ovrilo::net {

namespace {

const char* const kTooManyOwed = "Too many replies owed";

}  // namespace

// Replies owed at most: a window of the shortest commands ("TOP 1 0", "LIST 1"), and a few.
ReplyLedger::ReplyLedger(size_t windowBytes)
    : maxOwed_(2 * windowBytes / 8 + 4), windowBytes_(windowBytes)
{
}

void ReplyLedger::Owe(bool multiLine, uint32_t commandBytes, size_t bodyLimit, bool privateBody)
{
    // PlanAhead never owes more than a window; more would be a fault of the caller.
    if (owed_.size() >= maxOwed_) throw Exception(kTooManyOwed);
    owed_.push_back(Owed{multiLine, commandBytes, bodyLimit, privateBody});
    aheadBytes_ += commandBytes;
}

bool ReplyLedger::NextIsPrivate() const
{
    return !owed_.empty() && inBody_ && owed_.front().privateBody;
}

ReplyLedger::Line ReplyLedger::Take(const std::string& line)
{
    if (owed_.empty()) return Line::Unowed;
    bool done = false;
    if (!inBody_) {
        // A negative status line is the whole reply, also for a multi-line command.
        if (owed_.front().multiLine && IsPositiveReply(line)) {
            inBody_ = true;
            bodyBytes_ = 0;
            bodyLines_ = 0;
        } else {
            done = true;
        }
    } else if (IsEndLine(line)) {
        done = true;
    } else {
        // A reply read only to be discarded is bounded as well: a server that never ends
        // one must not keep the client reading for ever.
        bodyBytes_ += line.size();
        ++bodyLines_;
        if (bodyBytes_ > owed_.front().bodyLimit) return Line::TooLong;
    }
    if (!done) return Line::Part;
    inBody_ = false;
    aheadBytes_ -= owed_.front().commandBytes;
    owed_.pop_front();
    return Line::Last;
}

void ReplyLedger::Forget()
{
    ForgetFailedSend();
    owed_.clear();
    aheadBytes_ = 0;
    inBody_ = false;
    next_ = 0;
    last_ = 0;
}

void ReplyLedger::Restart(int last)
{
    next_ = 0;
    last_ = last;
}

const std::string& ReplyLedger::PlanAhead(int n, int count)
{
    batch_.clear();
    // Only when half the window has been answered: one send then carries many commands.
    // Message n's own commands must be out, whatever is owed.
    if (last_ >= n && aheadBytes_ >= windowBytes_ / 2) return batch_;
    int64_t last = last_;
    while (last < count && (last < n || aheadBytes_ < windowBytes_)) {
        ++last;
        const size_t before = batch_.size();
        batch_.append(TopCommand(last, 0)).append("\r\n");
        const size_t top = batch_.size() - before;
        batch_.append(ListCommand(last)).append("\r\n");
        Owe(true, static_cast<uint32_t>(top));
        Owe(false, static_cast<uint32_t>(batch_.size() - before - top));
    }
    plannedLast_ = static_cast<int>(last);
    return batch_;
}

void ReplyLedger::SentNextTop(int n)
{
    Owe(true);
    next_ = n;
}

void ReplyLedger::NextTopFailed(int n, std::exception_ptr failure)
{
    failedSend_ = std::move(failure);
    failedNext_ = n;
}

void ReplyLedger::RaiseFailedSend(int n)
{
    if (!failedSend_) return;
    const std::exception_ptr failure = std::exchange(failedSend_, nullptr);
    if (n == std::exchange(failedNext_, 0)) std::rethrow_exception(failure);
}

void ReplyLedger::ForgetFailedSend()
{
    failedSend_ = nullptr;
    failedNext_ = 0;
}

}  // namespace ovrilo::net
