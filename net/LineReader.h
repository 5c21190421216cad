// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cuts lines out of what a transport has received. Reads are large (whatever has
// arrived, up to the room left) into a buffer the reader owns, so a burst of pipelined
// replies costs one system call instead of two for every line; each Next hands out one
// line and keeps the rest for the calls after it. Nothing here waits: the caller decides
// how to wait when Next says would-block.

#include <cstddef>
#include <string>
#include <vector>

#include "net/Transport.h"

namespace ovrilo::net {

class LineReader {
public:
    // A line, line end included, is at most this long; a longer one is no reply line.
    static constexpr size_t kMaxLine = 65536;

    enum class Got {
        Line,        // `line` holds the next line, line end included
        WouldBlock,  // no whole line yet, and nothing more has arrived
        Closed,      // the peer closed; an unfinished line is dropped
        TooLong,     // kMaxLine bytes without a line end
        Failed,      // the transport failed: `error`
    };

    LineReader();

    // The next line: from the buffer when one is held, else after reading what has
    // arrived. Only LF ends a line; a CR is an ordinary byte. With `sleep` the first read may
    // sleep its short slice in the socket (Transport::ReceiveWithin); no more than that.
    Got Next(Transport& source, std::string& line, int& error, bool sleep = false);

    // Hands out the next line when a whole one is held already; reads nothing.
    bool TakeHeld(std::string& line);

    // Whether a byte is held (a part of a line counts).
    bool Holds() const { return end_ > start_; }
    // Whether Next can answer without anything more from the socket: a whole line, the
    // peer's close or an overlong line is held.
    bool Ready();
    // Reads once what the transport has into the buffer. `grow` lets the buffer take more
    // than one line's room, up to kMaxAhead: for reading while a long send waits. With
    // `sleep` the read may sleep its short slice in the socket.
    SysResult Fill(Transport& source, bool grow = false, bool sleep = false);
    // Whether Fill(grow) has room left.
    bool CanTakeMore() const { return end_ - start_ < kMaxAhead; }
    // Drops what is held and forgets a close: a new connection starts empty.
    void Clear();
    // Drops what is held; a close seen stays seen.
    void Drop() { start_ = end_ = scanned_ = 0; }

private:
    // Replies read ahead while a send waits are held up to this many bytes.
    static constexpr size_t kMaxAhead = 8 * 1024 * 1024;
    // The least room one read gets, so that a nearly full buffer is not read a few bytes
    // at a time.
    static constexpr size_t kMinRead = 16 * 1024;

    std::vector<char> buffer_;
    size_t start_ = 0;    // first byte not handed out
    size_t end_ = 0;      // one past the last byte received
    size_t scanned_ = 0;  // bytes after start_ known to hold no LF
    bool closed_ = false;
};

}  // namespace ovrilo::net
