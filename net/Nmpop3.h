#pragma once
// TNMPOP3: a POP3 client session (RFC 1939) over TPowersock, and TSummary, the header
// summary of one message.

#include <QElapsedTimer>
#include <QObject>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/Psock.h"

class TSummary : public QObject {
    Q_OBJECT
public:
    TSummary() = default;
    std::string Subject;
    std::string From;
    std::string MessageId;
    int32_t Bytes = 0;
    std::vector<std::string> Header;  // header lines as received, line ends removed, "." last
};

class TNMPOP3 : public TPowersock {
    Q_OBJECT
public:
    explicit TNMPOP3(QObject* owner = nullptr);
    ~TNMPOP3() override;

    std::string UserID;
    std::string Password;
    bool Parse = false;
    bool DeleteOnRead = false;
    std::string AttachFilePath;

    TNotifyEvent OnConnect;  // hides TPowersock::OnConnect, which stays unassigned
    THandlerEvent OnAuthenticationNeeded;
    THandlerEvent OnAuthenticationFailed;
    TNotifyEvent OnSuccess;
    TNotifyEvent OnFailure;
    TNotifyEvent OnRetrieveStart;
    TNotifyEvent OnRetrieveEnd;

    int MessageCount() const { return messageCount_; }
    bool Busy() const { return busy_; }
    TSummary& LastSummary() { return summary_; }
    const TSummary& LastSummary() const { return summary_; }

    void Connect() override;
    void Disconnect() override;
    void Abort() override;
    void DeleteMailMessage(int n);
    void GetSummary(int n);

    // What a preview fetch brought: the message as TOP returned it, lines dot-unstuffed,
    // each ended by CR LF, without the closing ".".
    struct TPreviewText {
        std::string Message;
        bool CutByLineLimit = false;  // the body reached the line limit: more may follow
        bool CutBySize = false;       // lines after kMaxPreviewBytes were read, not kept
    };
    // TOP n lines (RFC 1939, 7): the header and the first `lines` body lines of message
    // n; never the whole message unasked. False, with nothing sent, while Busy.
    // Throws: Exception "Not Connected"; Exception with the reply line (line end
    // included) when the server refuses; ESockError when the connection fails or closes,
    // or when the reply runs past what was asked for (the connection is dropped then).
    bool GetPreview(int n, int lines, TPreviewText& preview);
    // RSET (RFC 1939, 5): the server unmarks every message deleted in this session.
    // False, with nothing sent, while Busy. Throws: Exception "Not Connected"; Exception
    // with the reply line when it is negative; ESockError when the connection fails.
    bool Reset();
    // NOOP (RFC 1939, 5): keeps a silent session from being ended by the server. False,
    // with nothing sent, while Busy. Throws as Reset does.
    bool Noop();
    // Milliseconds since an operation of this client last began or ended.
    qint64 SilentMs() const { return quiet_.isValid() ? quiet_.elapsed() : 0; }

    // A preview keeps at most this much of a message; the rest of the reply is read and
    // dropped, so the session stays usable.
    static constexpr size_t kMaxPreviewBytes = 4 * 1024 * 1024;
    // A TOP reply has the header and at most the lines asked for. A reply longer than
    // the asked lines plus this many header lines, or than kMaxPreviewReplyBytes, is
    // not one: the connection is dropped instead of reading on.
    static constexpr int kMaxPreviewHeaderLines = 20000;
    static constexpr size_t kMaxPreviewReplyBytes = 12 * 1024 * 1024;

    // Whether this session sends summary commands ahead (the server announced PIPELINING,
    // RFC 2449). Unknown until the first GetSummary that has a next message to fetch.
    enum class Pipelining { Unknown, On, Off };
    Pipelining SessionPipelining() const { return pipelining_; }
    // For measurements only: never ask CAPA, always one command, one reply.
    bool NoPipelining = false;

    // Summaries sent ahead at most: two commands each, each command a line of its own
    // (servers limit line length, not how many lines wait). Small enough that the
    // commands (about 25 bytes a message) always fit the socket's send buffer, so a send
    // never waits on a server that is itself waiting for its replies to be read; large
    // enough to cover a round trip of tens of milliseconds at the server's pace. More
    // are sent once half of them have been read.
    static constexpr int kPipelineWindow = 64;

protected:
    int messageCount_ = 0;
    bool busy_ = false;
    TSummary summary_;

private:
    // Replies owed by the server, oldest first: a ring, since at most one window of
    // summaries is ever owed (any other command reads what is owed before it goes out).
    static constexpr size_t kMaxOwed = 2 * kPipelineWindow + 4;
    std::array<bool, kMaxOwed> owedMultiLine_{};  // true: status line, then lines to "."
    size_t owedHead_ = 0;
    size_t owedCount_ = 0;
    bool owedInBody_ = false;  // the oldest reply's positive status line has been read
    size_t owedBodyBytes_ = 0;
    QElapsedTimer quiet_;  // restarted whenever Busy changes

    Pipelining pipelining_ = Pipelining::Unknown;
    int aheadNext_ = 0;  // the message whose replies come next when the caller goes on in order
    int aheadLast_ = 0;  // the last message whose commands were sent ahead
    std::string aheadBatch_;  // reused: commands of one send

    class BusyGuard;
    // The one place `Busy` changes (through BusyGuard, which clears it on every way out).
    void SetBusy(bool value);
    // The one place a command line goes out and its reply line comes back: replies still
    // owed for commands sent earlier are read and discarded first. An empty reply means
    // the server has closed the connection: ESockError, as for any other loss of the
    // connection.
    std::string Command(const std::string& line, bool multiLine = false);
    // Command's steps without reporting the reply.
    std::string Exchange(const std::string& line, bool multiLine);
    // Command("PASS " + Password), with the password masked in the reported reply.
    std::string PassCommand();
    // Reads the greeting (a reply without a command), with the same rule.
    std::string ReadReply();
    // The next line the server sends, accounted to the oldest reply still owed (its
    // status line, or a line of its body up to "."). Raises ESockError on a close.
    std::string ReadOwedLine();
    // Counts one more reply owed, for a command just sent.
    void Owe(bool multiLine);
    // Reads and discards every reply still owed.
    void Drain();
    // Forgets the replies owed: the connection they were owed on is gone.
    void ForgetOwed();
    // CAPA (RFC 2449): On when the server lists PIPELINING, Off otherwise.
    Pipelining AskPipelining();
    // Sends TOP and LIST for the messages after those in flight, up to the window.
    void SendAhead(int n);
    // A one-line command that only needs a positive reply (RSET, NOOP), with Busy.
    bool SimpleCommand(const char* line);
    // The positive-reply test shared by every command that checks its reply.
    static bool IsPositive(const std::string& reply);
    // USER and PASS replies: true when accepted, false when a handler asked for one
    // more try; raises "Authentication failed" otherwise.
    bool Accepted(const std::string& reply, bool& handledOnce);
};
