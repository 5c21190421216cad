// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/LineReader.h"

#include <algorithm>
#include <cstring>

namespace ovrilo::net {

LineReader::LineReader() : buffer_(2 * kMaxLine) {}

void LineReader::Clear()
{
    start_ = end_ = scanned_ = 0;
    closed_ = false;
    if (buffer_.size() > 2 * kMaxLine) {
        // Room grown for one long send goes back once it is no longer needed.
        buffer_.resize(2 * kMaxLine);
        buffer_.shrink_to_fit();
    }
}

bool LineReader::Ready()
{
    if (closed_) return true;
    const size_t held = end_ - start_;
    const size_t limit = std::min(held, kMaxLine);
    if (scanned_ < limit) {
        if (std::memchr(buffer_.data() + start_ + scanned_, '\n', limit - scanned_) != nullptr)
            return true;
        scanned_ = limit;
    }
    return held >= kMaxLine;
}

SysResult LineReader::Fill(Transport& source, bool grow, bool sleep)
{
    if (closed_) return SysResult{0, 0};
    if (start_ == end_) start_ = end_ = 0;
    if (buffer_.size() - end_ < kMinRead && start_ > 0) {
        // Only the unfinished part moves, and it is at most one line.
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (grow && buffer_.size() - end_ < kMinRead && CanTakeMore())
        buffer_.resize(std::min(buffer_.size() * 2, kMaxAhead + kMaxLine));
    const size_t room = buffer_.size() - end_;
    if (room == 0) return SysResult{-1, kErrWouldBlock};
    const SysResult r = sleep ? source.ReceiveWithin(buffer_.data() + end_, room)
                              : source.Receive(buffer_.data() + end_, room);
    if (r.error == 0) {
        if (r.value == 0)
            closed_ = true;
        else
            end_ += static_cast<size_t>(r.value);
    }
    return r;
}

bool LineReader::TakeHeld(std::string& line)
{
    const size_t held = end_ - start_;
    const size_t limit = std::min(held, kMaxLine);
    if (scanned_ >= limit) return false;
    const char* from = buffer_.data() + start_;
    const void* lf = std::memchr(from + scanned_, '\n', limit - scanned_);
    if (lf == nullptr) {
        scanned_ = limit;
        return false;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - from) + 1;
    line.assign(from, length);
    start_ += length;
    scanned_ = 0;
    if (start_ == end_) start_ = end_ = 0;
    return true;
}

LineReader::Got LineReader::Next(Transport& source, std::string& line, int& error, bool sleep)
{
    for (;;) {
        if (TakeHeld(line)) return Got::Line;
        if (end_ - start_ >= kMaxLine) return Got::TooLong;
        if (closed_) {
            start_ = end_ = scanned_ = 0;  // the unfinished line goes with the connection
            return Got::Closed;
        }
        const SysResult r = Fill(source, false, sleep);
        // One slice a call at most: bytes dripping in without a line end must not keep
        // the caller from its own clock.
        sleep = false;
        if (r.error == kErrWouldBlock) return Got::WouldBlock;
        if (r.error != 0) {
            error = r.error;
            return Got::Failed;
        }
    }
}

}  // namespace ovrilo::net
