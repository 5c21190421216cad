// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ReplyLedger: the replies a POP3 server still owes for the commands sent to it, oldest
// first, and what each line read is to them (RFC 1939 answers in order; RFC 2449's
// PIPELINING lets a client send many commands before reading). It also plans the summary
// commands sent ahead within a window of bytes, and remembers the one TOP sent ahead of
// its call. Nothing here reads or writes: the session does, and tells the ledger.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>

namespace ovrilo::net {

class ReplyLedger {
public:
    // Bytes of a reply's body read at most, unless the command says otherwise: a server
    // that sends lines without end must not keep the client reading until memory runs out.
    static constexpr size_t kDefaultBodyLimit = 16 * 1024 * 1024;

    // `windowBytes`: bytes of summary commands sent ahead at most.
    explicit ReplyLedger(size_t windowBytes);

    // One more reply owed, for a command just sent: `multiLine` a status line, then lines
    // to "."; `commandBytes` the command's length when it went ahead, else 0; the body
    // read at most `bodyLimit` bytes; `privateBody` its lines are the user's mail.
    // Exception "Too many replies owed" past what one window can owe: a fault of the
    // caller, never of the server.
    void Owe(bool multiLine, uint32_t commandBytes = 0, size_t bodyLimit = kDefaultBodyLimit,
             bool privateBody = false);

    // What a line read is to the replies owed.
    enum class Line {
        Unowed,   // nothing was owed: the line is the caller's alone (a greeting)
        Part,     // a line of the oldest reply, more to come
        Last,     // the oldest reply's last line: it is no longer owed
        TooLong,  // the oldest reply's body passed its limit: stop reading
    };
    // Accounts `line` (line end included) to the oldest reply owed.
    Line Take(const std::string& line);

    bool Empty() const { return owed_.empty(); }
    size_t Count() const { return owed_.size(); }
    // Whether the next line read is a line of a body kept out of every trace.
    bool NextIsPrivate() const;
    // The body of the reply read last (or being read): lines and bytes, "." not counted.
    size_t BodyLines() const { return bodyLines_; }
    size_t BodyBytes() const { return bodyBytes_; }
    // Bytes of the commands sent ahead whose replies are still owed.
    size_t AheadBytes() const { return aheadBytes_; }

    // The connection the replies were owed on is gone: nothing is owed, nothing was sent
    // ahead, no failed send waits to be raised.
    void Forget();

    // The summaries sent ahead. NextInOrder: the message whose replies come next when the
    // caller goes on in order (0: none). LastAhead: the last message whose commands went.
    int NextInOrder() const { return next_; }
    void SetNextInOrder(int n) { next_ = n; }
    int LastAhead() const { return last_; }
    // What was sent ahead is of no use any more (its replies are read and dropped); the
    // window starts again after message `last`.
    void Restart(int last = 0);
    // TOP and LIST for the messages after LastAhead, up to `count`: always through
    // message n, and further while the window has room. Only when half the window has
    // been answered, or n's own are not out yet; else empty. The replies are owed at once;
    // Sent() records that the bytes went out.
    const std::string& PlanAhead(int n, int count);
    void Sent() { last_ = plannedLast_; }

    // The one TOP sent ahead of its call, where commands go one at a time: owed as the
    // reply for message `n`, or, when its send failed, that failure, for the call for n.
    void SentNextTop(int n);
    void NextTopFailed(int n, std::exception_ptr failure);
    // Raises what the send of n's TOP met, when it failed; a call for another message
    // forgets it. Any other command forgets it through ForgetFailedSend.
    void RaiseFailedSend(int n);
    void ForgetFailedSend();

private:
    struct Owed {
        bool multiLine;
        uint32_t commandBytes;
        size_t bodyLimit;
        bool privateBody;
    };
    size_t maxOwed_;
    size_t windowBytes_;
    std::deque<Owed> owed_;
    size_t aheadBytes_ = 0;  // commandBytes of the replies owed
    bool inBody_ = false;    // the oldest reply's positive status line has been read
    size_t bodyBytes_ = 0;
    size_t bodyLines_ = 0;

    int next_ = 0;
    int last_ = 0;
    int plannedLast_ = 0;
    std::string batch_;  // reused: commands of one send
    std::exception_ptr failedSend_;
    int failedNext_ = 0;
};

}  // namespace ovrilo::net
