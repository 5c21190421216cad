// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TNMPOP3: a POP3 client session (RFC 1939) over TPowersock, and TSummary, the header
// summary of one message.

#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Pop3Capabilities.h"
#include "core/SignInOptions.h"
#include "net/Pop3Refusal.h"
#include "net/Pop3SignIn.h"
#include "net/Psock.h"
#include "net/ReplyLedger.h"

class TSummary : public QObject {
    Q_OBJECT
public:
    TSummary() = default;
    std::string Subject;
    std::string From;
    std::string MessageId;
    std::string Date;  // the Date value, unfolded, raw as Subject and From
    int32_t Bytes = 0;
    std::vector<std::string> Header;  // header lines as received, line ends removed, "." last
};

class TNMPOP3 : public TPowersock {
    Q_OBJECT
public:
    explicit TNMPOP3(QObject* owner = nullptr);
    ~TNMPOP3() override;

    std::string UserID;
    std::string
        Password;  // the password, or the OAuth 2.0 access token for XOAUTH2 and OAUTHBEARER
    // The same credentials in UTF-8, for the SASL mechanisms (PLAIN, LOGIN, SCRAM-*,
    // CRAM-MD5, XOAUTH2, OAUTHBEARER), which take UTF-8 (RFC 4422); each one empty: the
    // SASL mechanisms take UserID or Password as they are. USER, PASS and APOP always
    // send UserID and Password. SaslPassword is masked in every text and trace, as
    // Password is.
    std::string SaslUserID;
    std::string SaslPassword;
    // How the connection is protected before any login command, and how the user signs
    // in. The defaults are the classic session: plain, or TLS from the first byte when
    // ImplicitTls, then USER and PASS.
    ovrilo::TlsMode TlsMode = ovrilo::TlsMode::AsHostSays;
    ovrilo::AuthMethod Auth = ovrilo::AuthMethod::User;
    // After a login: the method that succeeded, as the user reads it ("USER/PASS",
    // "SCRAM-SHA-256", ...); empty before.
    const std::string& LoginMethodUsed() const { return loginMethodUsed_; }
    // What the server's CAPA said in this session (`known` false until it was asked, and
    // again after STLS until it is asked anew).
    const ovrilo::Pop3Capabilities& Capabilities() const { return capabilities_; }
    // The seconds the server wants between two logins of this account (LOGIN-DELAY, RFC
    // 2449, 6.5), as far as known: the user's own value from a CAPA after an earlier
    // login of this client, else what this session's CAPA said before login. None when
    // no CAPA of this server said a number.
    std::optional<long> LoginDelaySeconds() const;
    // A transcript of this session's dialogue to `out` (nullptr: none), every secret of a
    // login masked. A session starts with one to standard error when OVRILO_TRACE=1.
    void TraceTo(std::ostream* out);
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

    // Connects, turns the connection into TLS when TlsMode says so, logs in as Auth says
    // and asks STAT. Raises what TPowersock::Connect raises; EPop3Refusal for a refused
    // greeting or STAT, and with the server's line (secrets masked) for a refused SASL or
    // APOP login; EPop3Refusal "Authentication failed" (the server's line is not passed
    // on: it may echo the password) for a refused USER or PASS; Exception about unsafe
    // credentials (nothing sent); Exception or ESockError naming the reason when STLS
    // cannot be had (then no login command was sent); Exception naming the mechanism and
    // what the server offers when its CAPA lists SASL mechanisms and not the one Auth
    // names (then no login command was sent); Exception naming why a SASL exchange was
    // ended (among them a SCRAM server that did not prove that it knows the password);
    // EAbortError when a cancel or the time-out ends SCRAM's key derivation; ESockError
    // when the server closes. The session is closed with QUIT after a failure; should
    // that QUIT fail as well (a server that closes right after refusing), the first
    // failure is the one raised.
    void Connect() override;
    // QUIT, then close. EPop3Refusal when QUIT is refused (closed all the same);
    // ESockError/EAbortError from the dialogue.
    void Disconnect() override;
    // Cancels, closes without QUIT; raises nothing.
    void Abort() override;
    // DELE n. EPop3Refusal when refused; Exception "Not Connected"; ESockError/EAbortError.
    void DeleteMailMessage(int n);
    // TOP n 0 and LIST n into LastSummary(). EPop3Refusal when TOP is refused; ESockError
    // "Header too long" (the connection is closed), "Connection closed by server";
    // Exception "Not Connected"; EAbortError.
    // `nextFollows`: the caller asks for message n + 1 next. Where commands go one at a
    // time, its TOP then goes out as soon as n's replies are in, before this returns, so
    // that what the caller does with this summary overlaps the server's answer. Should
    // that send fail, the next call raises the failure, as its own send would have; a
    // caller that goes elsewhere instead finds the reply read and dropped before its
    // command, as any reply owed.
    void GetSummary(int n, bool nextFollows = false);

    // What a preview fetch brought: the message as TOP returned it, lines dot-unstuffed,
    // each ended by CR LF, without the closing ".".
    struct TPreviewText {
        std::string Message;
        bool CutByLineLimit = false;  // the body reached the line limit: more may follow
        bool CutBySize = false;       // lines after kMaxPreviewBytes were read, not kept
    };
    // TOP n lines (RFC 1939, 7): the header and the first `lines` body lines of message
    // n; never the whole message unasked. False, with nothing sent, while Busy.
    // Throws: Exception "Not Connected"; EPop3Refusal with the reply line (line end
    // included) when the server refuses; ESockError when the connection fails or closes,
    // or when the reply runs past what was asked for (the connection is dropped then).
    bool GetPreview(int n, int lines, TPreviewText& preview);
    // RETR n (RFC 1939, 7): the whole of message n into `message`, its lines dot-unstuffed
    // and each with the line end it came with, without the closing "."; what the server
    // holds, byte for byte. False, with nothing sent, while Busy. The message's lines
    // never reach the trace (it notes how many there were). Throws: Exception "Not
    // Connected"; EPop3Refusal with the reply line (line end included) when the server
    // refuses; ESockError when the connection fails or closes, or when the reply runs
    // past `maxBytes` (the connection is dropped then, as reading on could go on for ever).
    bool GetMessage(int n, size_t maxBytes, std::string& message);
    // RSET (RFC 1939, 5): the server unmarks every message deleted in this session.
    // False, with nothing sent, while Busy. Throws: Exception "Not Connected";
    // EPop3Refusal with the reply line when it is negative; ESockError when the connection fails.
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

    // Bytes of summary commands sent ahead at most (two commands a message, each a line
    // of its own: servers limit line length, not how many lines wait). At about 25 bytes
    // a message that is some 650 messages: a link with a round trip of tens of
    // milliseconds carries a mailbox of hundreds in one window, while the commands still
    // fit what the kernel buffers between client and server, so a send seldom waits at
    // all (and when it does, the replies are read meanwhile). More are sent once half of
    // them have been answered.
    static constexpr size_t kPipelineBytes = 16 * 1024;

protected:
    ovrilo::Pop3Capabilities capabilities_;
    int messageCount_ = 0;
    bool busy_ = false;
    TSummary summary_;
    std::string loginMethodUsed_;

private:
    // A TOP response (or any multi-line reply) larger than this is no header: a server
    // that sends header lines without end must not grow the summary until memory runs
    // out. Real headers stay far below. Counted as HeaderScan counts, so a flood of empty
    // lines is bounded too.
    static constexpr size_t kMaxHeaderBytes = ovrilo::net::ReplyLedger::kDefaultBodyLimit;

    // Replies owed by the server (at most one window of summaries is ever owed: any other
    // command reads what is owed before it goes out), and the summaries sent ahead.
    ovrilo::net::ReplyLedger ledger_{kPipelineBytes};
    // The sign-in, and the secrets it holds while it lasts.
    ovrilo::net::Pop3SignIn signIn_;
    QElapsedTimer quiet_;  // restarted whenever Busy changes
    Pipelining pipelining_ = Pipelining::Unknown;

    class BusyGuard;
    class Operation;
    class Channel;
    // The one place `Busy` changes (through BusyGuard, which clears it on every way out).
    void SetBusy(bool value);
    // The one place a command line goes out and its reply line comes back: replies still
    // owed for commands sent earlier are read and discarded first. An empty reply means
    // the server has closed the connection: ESockError, as for any other loss of the
    // connection. The reply is reported with the sign-in's secrets masked.
    std::string Command(const std::string& line, bool multiLine = false);
    // Command's steps without reporting the reply; `bodyLimit` and `privateBody` as
    // ReplyLedger::Owe takes them.
    std::string Exchange(const std::string& line, bool multiLine,
                         size_t bodyLimit = kMaxHeaderBytes, bool privateBody = false);
    // Reads the greeting (a reply without a command), with the same rule.
    std::string ReadReply();
    // The next line the server sends, accounted to the oldest reply still owed (its
    // status line, or a line of its body up to "."). Raises ESockError on a close, and
    // when a reply's body runs past its limit (the connection is dropped then).
    std::string ReadOwedLine();
    // Reads the rest of a multi-line reply to its end line, handing each line to
    // `takeLine`. False when the lines came to more than `maxBytes`: the session is then
    // closed, the rest unread.
    bool ReadBodyWithin(size_t maxBytes, const std::function<void(const std::string&)>& takeLine);
    // Reads and discards every reply still owed.
    void Drain();
    // Forgets the replies owed: the connection they were owed on is gone.
    void ForgetOwed();
    // On when the server's capabilities list PIPELINING, Off otherwise; asks CAPA when
    // this session has not asked yet.
    Pipelining AskPipelining();
    // CAPA (RFC 2449) into capabilities_; a negative reply leaves them unknown.
    void AskCapabilities();
    bool capabilitiesAsked_ = false;  // CAPA was asked on this session's current footing
    // LOGIN-DELAY of each account this client has logged in to, as a CAPA after the login
    // said it (the user's own value); kept for the life of the client.
    std::map<std::string, long> loginDelays_;
    std::string AccountKey() const;

    std::unique_ptr<ovrilo::net::ProtocolTrace> trace_;
    // Sends TOP and LIST for the messages after those in flight, up to the window.
    void SendAhead(int n);
    // One command, one reply: sends TOP for message `next` before its call comes.
    void SendNextTop(int next);
    // A one-line command that only needs a positive reply (RSET, NOOP), with Busy.
    bool SimpleCommand(const char* line);
    // The positive-reply test shared by every command that checks its reply.
    static bool IsPositive(const std::string& reply);
};
