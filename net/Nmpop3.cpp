// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 session: logging in, the summaries, the preview, deleting, RSET and NOOP, and
// QUIT, and the one place commands go out and replies come back. Which replies are owed
// is ReplyLedger's; how the user signs in is Pop3SignIn's.

#include "net/Nmpop3.h"

#include <QPointer>
#include <algorithm>
#include <climits>
#include <exception>
#include <iostream>

#include "core/IntText.h"
#include "core/Pop3Text.h"

namespace {

const char* const kAuthenticationFailed = "Authentication failed";
// ReadLn's empty result: the server closed the connection before its reply line ended.
const char* const kConnectionClosed = "Connection closed by server";
// The connection is dropped with it: the rest of the response is never read.
const char* const kHeaderTooLong = "Header too long";
const char* const kCapabilitiesTooLong = "The server's capability list (CAPA) is too long";
// Bytes of a CAPA reply read at most. Real lists are a few hundred bytes; this leaves room
// for lists thousands of times longer, all read in linear time, before the connection
// is dropped.
constexpr size_t kMaxCapabilityBytes = 8 * 1024 * 1024;
const char* const kStlsOverTls = "STLS asked for on a connection that is TLS from the first byte";
const char* const kPreviewTooLong = "Preview reply longer than asked for";
const char* const kMessageTooLong = "Message longer than its size allows";
// A line is at most this long (LineReader::kMaxLine): the owed-reply bound lies one line
// beyond GetMessage's own, so GetMessage's check is the one that fires.
constexpr size_t kMaxLineBytes = 65536;
std::string WithoutLineEnd(const std::string& line)
{
    return line.substr(0, ovrilo::LengthWithoutLineEnd(line));
}

// Every leading and trailing byte of value 32 or below goes (the line end with them).
std::string TrimControls(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

// Sets `Busy` for the life of one operation and clears it on every way out, exceptions
// included, unless the component was destroyed meanwhile by a handler.
class TNMPOP3::BusyGuard {
public:
    BusyGuard(TNMPOP3* client, bool set) : client_(client), held_(set)
    {
        if (held_) client->SetBusy(true);
    }
    ~BusyGuard() { Release(); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    void Release()
    {
        if (held_ && client_) client_->SetBusy(false);
        held_ = false;
    }

private:
    QPointer<TNMPOP3> client_;
    bool held_;
};

// How every operation on the mailbox begins: nothing at all while Busy; else Busy for the
// life of the operation, and the session there to talk to.
class TNMPOP3::Operation {
public:
    explicit Operation(TNMPOP3* client)
        : client_(client), started_(!client->busy_), busy_(client, started_)
    {
    }
    // False: Busy already, the operation does nothing and sends nothing.
    bool Started() const { return started_; }
    // Where replies are owed still on a connection that is gone, they are forgotten
    // (`forgetClosed`); then Exception "Not Connected" unless connected (after
    // OnConnectionRequired).
    void RequireSession(bool forgetClosed = true)
    {
        if (forgetClosed && !client_->connected_) client_->ForgetOwed();
        client_->CertifyConnect();
    }
    // Busy ends before the operation's last handler runs.
    void Release() { busy_.Release(); }

private:
    TNMPOP3* client_;
    bool started_;
    BusyGuard busy_;
};

// What the sign-in may do with this session: commands, CAPA, STLS's handshake, the
// user's second try, and nothing else.
class TNMPOP3::Channel final : public ovrilo::net::Pop3Channel {
public:
    explicit Channel(TNMPOP3& client) : client_(client) {}

    std::string Command(const std::string& line) override { return client_.Command(line); }
    const ovrilo::Pop3Capabilities& Capabilities() override
    {
        if (!client_.capabilitiesAsked_) client_.AskCapabilities();
        return client_.capabilities_;
    }
    void UpgradeToTls() override
    {
        client_.capabilities_ = {};
        client_.capabilitiesAsked_ = false;
        client_.UpgradeToTls();
    }
    bool TlsActive() const override { return !client_.TlsDescription().empty(); }
    void RunAside(std::function<void()> work, const char* abortText) override
    {
        client_.RunAside(std::move(work), abortText);
    }
    bool TryAgain(std::string& user, std::string& password) override
    {
        if (!client_.OnAuthenticationFailed) return false;
        bool handled = false;
        client_.OnAuthenticationFailed(handled);
        if (!handled) return false;
        // The handler may have changed them.
        user = client_.UserID;
        password = client_.Password;
        return true;
    }
    QObject* Lifetime() override { return &client_; }

private:
    TNMPOP3& client_;
};

TNMPOP3::TNMPOP3(QObject* owner) : TPowersock(owner)
{
    Port = 110;
    DeleteOnRead = false;
    AttachFilePath.clear();
    if (ovrilo::net::ProtocolTrace::Requested()) TraceTo(&std::cerr);
}

void TNMPOP3::TraceTo(std::ostream* out)
{
    if (out == nullptr) {
        OnTrace = nullptr;
        trace_.reset();
        return;
    }
    trace_ = std::make_unique<ovrilo::net::ProtocolTrace>(*out);
    OnTrace = [this](ovrilo::net::TraceDirection direction, std::string_view text) {
        trace_->Write(direction, signIn_.Traced(direction, text));
    };
}

// TPowersock's destructor drops an open session without QUIT and calls no handler.
TNMPOP3::~TNMPOP3() = default;

void TNMPOP3::SetBusy(bool value)
{
    busy_ = value;
    quiet_.start();
}

bool TNMPOP3::IsPositive(const std::string& reply)
{
    return ovrilo::IsPositiveReply(reply);
}

void TNMPOP3::Connect()
{
    for (int tries = 0; Password.empty() || UserID.empty(); ++tries) {
        if (!OnAuthenticationNeeded) throw Exception(kAuthenticationFailed);
        if (tries > 0) break;  // asked once: go on with what is there
        bool handled = false;
        OnAuthenticationNeeded(handled);
        if (!handled) throw Exception(kAuthenticationFailed);
    }
    if (TlsMode == ovrilo::TlsMode::Stls && ImplicitTls) throw Exception(kStlsOverTls);

    QPointer<TNMPOP3> self(this);
    BusyGuard busy(this, !busy_);
    bool loggedIn = false;
    std::exception_ptr failure;
    try {
        TPowersock::Connect();
        ForgetOwed();
        pipelining_ = Pipelining::Unknown;
        capabilities_ = {};
        capabilitiesAsked_ = false;
        loginMethodUsed_.clear();
        signIn_.Forget();
        try {
            const std::string greeting = ReadReply();
            if (!IsPositive(greeting)) throw EPop3Refusal(greeting);
            Channel channel(*this);
            if (TlsMode == ovrilo::TlsMode::Stls) signIn_.SecureWithStls(channel);
            loginMethodUsed_ = signIn_.LogIn(
                channel, {UserID, Password, SaslUserID, SaslPassword, Auth}, greeting);
            loggedIn = true;
            const std::string stat = Command("STAT");
            if (!IsPositive(stat)) throw EPop3Refusal(stat);
            // "+OK 3 4500": the count is field 2. "+OK 3" with no size (RFC 1939 allows
            // it) leaves the line end on the field, which is not part of the number.
            const auto count = ovrilo::ParseInt32(WithoutLineEnd(NthWord(stat, ' ', 2)));
            // No mailbox holds fewer than no messages: a negative count is no count,
            // like one that is not a number.
            messageCount_ = count && *count >= 0 ? *count : 0;
        } catch (...) {
            if (!self) throw;
            signIn_.Forget();
            // Close the session with QUIT. Should that fail too (many servers close right
            // after a refused login, so the QUIT meets a closed or reset connection), why
            // the session ended stays the reason: the failed QUIT is only its consequence.
            try {
                Disconnect();
            } catch (...) {
            }
            throw;
        }
    } catch (...) {
        if (!self) throw;  // destroyed by a handler: nothing of it may be touched
        failure = std::current_exception();
    }
    busy.Release();
    if (loggedIn && OnConnect) OnConnect(this);
    if (failure) std::rethrow_exception(failure);
}

void TNMPOP3::Disconnect()
{
    if (!connected_) {
        ForgetOwed();
        return;
    }
    QPointer<TNMPOP3> self(this);
    std::string reply;
    try {
        reply = Command("QUIT");
    } catch (...) {
        if (self && connected_) TPowersock::Disconnect();
        throw;
    }
    // A time-out or the peer's close may have closed it already: one close, one
    // OnDisconnect per session.
    if (connected_) TPowersock::Disconnect();
    if (!IsPositive(reply)) throw EPop3Refusal(reply);
}

void TNMPOP3::Abort()
{
    Cancel();
    if (connected_) {
        TPowersock::Disconnect();
        ClearInput();
    }
    ForgetOwed();  // whatever was owed went with the connection
}

void TNMPOP3::DeleteMailMessage(int n)
{
    Operation operation(this);
    if (!operation.Started()) return;
    QPointer<TNMPOP3> self(this);
    // What is owed stays as it is until the command itself reads it.
    operation.RequireSession(false);
    const std::string reply = Command("DELE " + std::to_string(n));
    if (!IsPositive(reply)) {
        // Only a positive reply means the server marked the message.
        if (OnFailure) OnFailure(this);
        throw EPop3Refusal(reply);
    }
    operation.Release();
    if (self && OnSuccess) OnSuccess(this);
}

void TNMPOP3::GetSummary(int n, bool nextFollows)
{
    Operation operation(this);
    if (!operation.Started()) return;
    // This call's TOP was to go out with the last summary, and may have failed then.
    ledger_.RaiseFailedSend(n);
    operation.RequireSession();
    if (OnRetrieveStart) OnRetrieveStart(this);

    const bool inMailbox = n >= 1 && n <= messageCount_;
    // Asked once a session, and only when a next message could be fetched ahead.
    if (pipelining_ == Pipelining::Unknown && !NoPipelining && inMailbox && n < messageCount_)
        pipelining_ = AskPipelining();
    const bool ahead = pipelining_ == Pipelining::On && inMailbox;

    std::string top;
    if (ahead) {
        if (n != ledger_.NextInOrder()) {
            Drain();  // the caller left the order: what was sent ahead is of no use
            ledger_.Restart(n - 1);
        }
        // Until this call succeeds, what was sent ahead is not the next call's: a failure
        // here leaves it owed, to be read and discarded before anything else is sent.
        ledger_.SetNextInOrder(0);
        SendAhead(n);
        top = ReadOwedLine();
        StatusMessage(1, top);
    } else if (n == ledger_.NextInOrder() && ledger_.Count() == 1) {
        // Its TOP went out with the last summary: the reply is the one owed.
        ledger_.SetNextInOrder(0);
        top = ReadOwedLine();
        StatusMessage(1, top);
    } else {
        top = Command(ovrilo::TopCommand(n, 0), true);
    }
    if (!IsPositive(top)) throw EPop3Refusal(top);

    summary_.Header.clear();
    summary_.Subject.clear();
    summary_.From.clear();
    summary_.MessageId.clear();
    summary_.Date.clear();
    ovrilo::HeaderScan scan(
        {summary_.Subject, summary_.From, summary_.MessageId, summary_.Header, &summary_.Date});
    for (;;) {
        if (scan.Add(ReadOwedLine())) break;
        if (scan.HeaderBytes() > kMaxHeaderBytes) {
            RequestCloseSocket();
            ForgetOwed();
            throw ESockError(kHeaderTooLong);
        }
    }

    std::string list;
    if (ahead) {
        list = ReadOwedLine();
        StatusMessage(1, list);
    } else {
        list = Command(ovrilo::ListCommand(n));
    }
    summary_.Bytes = ovrilo::StrToInt(TrimControls(NthWord(list, ' ', 3)));
    if (ahead && n < INT_MAX) ledger_.SetNextInOrder(n + 1);
    if (nextFollows && !ahead && n >= 1 && n < messageCount_) SendNextTop(n + 1);
    StatusMessage(1, "Summary Retrieved");
    if (OnRetrieveEnd) OnRetrieveEnd(this);
}

bool TNMPOP3::GetPreview(int n, int lines, TPreviewText& preview)
{
    Operation operation(this);
    if (!operation.Started()) return false;
    operation.RequireSession();
    lines = std::max(lines, 0);
    const std::string top = Command(ovrilo::TopCommand(n, lines), true);
    if (!IsPositive(top)) throw EPop3Refusal(top);

    preview = TPreviewText{};
    const int64_t maxLines = int64_t{lines} + kMaxPreviewHeaderLines;
    int64_t lineCount = 0;
    int64_t bodyLines = 0;
    bool inBody = false;
    size_t replyBytes = 0;
    for (;;) {
        std::string line = ReadOwedLine();
        if (ovrilo::IsEndLine(line)) break;
        replyBytes += line.size();
        if (++lineCount > maxLines || replyBytes > kMaxPreviewReplyBytes) {
            // A server that does not stop where TOP told it to would keep the client
            // reading for ever: the session goes, the message stays as it is.
            RequestCloseSocket();
            ForgetOwed();
            throw ESockError(kPreviewTooLong);
        }
        size_t length = ovrilo::LengthWithoutLineEnd(line);
        if (inBody)
            ++bodyLines;
        else if (length == 0)
            inBody = true;  // the empty line between header and body
        // RFC 1939, 3: a line that begins with "." was sent with one more in front.
        const size_t from = line[0] == '.' ? 1 : 0;
        length -= std::min(length, from);
        if (preview.CutBySize || preview.Message.size() + length + 2 > kMaxPreviewBytes) {
            preview.CutBySize = true;
            continue;
        }
        preview.Message.append(line, from, length).append("\r\n");
    }
    preview.CutByLineLimit = bodyLines >= lines;
    StatusMessage(1, "Preview Retrieved");
    return true;
}

bool TNMPOP3::GetMessage(int n, size_t maxBytes, std::string& message)
{
    Operation operation(this);
    if (!operation.Started()) return false;
    operation.RequireSession();
    const std::string reply =
        Exchange("RETR " + std::to_string(n), true, maxBytes + kMaxLineBytes, true);
    StatusMessage(1, reply);
    if (!IsPositive(reply)) throw EPop3Refusal(reply);

    message.clear();
    const bool whole = ReadBodyWithin(maxBytes, [&](const std::string& line) {
        // RFC 1939, 3: a line that begins with "." was sent with one more in front.
        message.append(line, line[0] == '.' ? 1 : 0);
    });
    if (!whole) {
        // The message stays on the server as it is.
        message.clear();
        throw ESockError(kMessageTooLong);
    }
    StatusMessage(1, "Message Retrieved");
    return true;
}

bool TNMPOP3::ReadBodyWithin(size_t maxBytes,
                             const std::function<void(const std::string&)>& takeLine)
{
    size_t bytes = 0;
    for (;;) {
        const std::string line = ReadOwedLine();
        if (ovrilo::IsEndLine(line)) return true;
        bytes += line.size();
        if (bytes > maxBytes) {
            // Past what the caller can keep: the rest is not read, and the session goes
            // with it.
            RequestCloseSocket();
            ForgetOwed();
            return false;
        }
        takeLine(line);
    }
}

bool TNMPOP3::SimpleCommand(const char* line)
{
    Operation operation(this);
    if (!operation.Started()) return false;
    operation.RequireSession();
    const std::string reply = Command(line);
    if (!IsPositive(reply)) throw EPop3Refusal(reply);
    return true;
}

bool TNMPOP3::Reset()
{
    return SimpleCommand("RSET");
}

bool TNMPOP3::Noop()
{
    return SimpleCommand("NOOP");
}

std::string TNMPOP3::Exchange(const std::string& line, bool multiLine, size_t bodyLimit,
                              bool privateBody)
{
    // A summary's TOP that failed to go out ahead is no concern of another command.
    ledger_.ForgetFailedSend();
    Drain();
    StatusMessage(8, "Transaction");
    Writeln(line);
    ledger_.Owe(multiLine, 0, bodyLimit, privateBody);
    return ReadOwedLine();
}

std::string TNMPOP3::Command(const std::string& line, bool multiLine)
{
    std::string reply = Exchange(line, multiLine);
    StatusMessage(1, signIn_.Masked(reply));
    return reply;
}

std::string TNMPOP3::ReadReply()
{
    std::string reply = ReadLn();
    if (reply.empty()) throw ESockError(kConnectionClosed);
    return reply;
}

std::string TNMPOP3::ReadOwedLine()
{
    // A line of a message's body is the user's mail: the trace notes it, never shows it.
    const bool hidden = ledger_.NextIsPrivate();
    std::string line = hidden ? ReadLine() : ReadLn();
    if (hidden && line.empty() && OnTrace)
        OnTrace(ovrilo::net::TraceDirection::Note, "no line: the connection was closed");
    if (line.empty()) {
        ForgetOwed();
        throw ESockError(kConnectionClosed);
    }
    switch (ledger_.Take(line)) {
        case ovrilo::net::ReplyLedger::Line::TooLong:
            RequestCloseSocket();
            ForgetOwed();
            throw ESockError(kHeaderTooLong);
        case ovrilo::net::ReplyLedger::Line::Last:
            if (hidden && OnTrace)
                OnTrace(ovrilo::net::TraceDirection::Note,
                        "the message: " + std::to_string(ledger_.BodyLines()) + " lines, " +
                            std::to_string(ledger_.BodyBytes()) + " bytes, not shown");
            break;
        case ovrilo::net::ReplyLedger::Line::Unowed:
        case ovrilo::net::ReplyLedger::Line::Part:
            break;
    }
    return line;
}

void TNMPOP3::Drain()
{
    if (ledger_.Empty()) return;
    // What was sent ahead is gone with it: the next summary starts afresh.
    ledger_.Restart();
    while (!ledger_.Empty()) {
        if (!connected_) {
            ForgetOwed();
            return;
        }
        ReadOwedLine();
    }
}

void TNMPOP3::ForgetOwed()
{
    ledger_.Forget();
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
    if (!ReadBodyWithin(kMaxCapabilityBytes,
                        [&](const std::string& line) { capabilities.Add(line); }))
        throw ESockError(kCapabilitiesTooLong);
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
    const std::string& batch = ledger_.PlanAhead(n, messageCount_);
    if (batch.empty()) return;
    try {
        Write(batch);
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
    ledger_.Sent();
}

void TNMPOP3::SendNextTop(int next)
{
    try {
        StatusMessage(8, "Transaction");
        Writeln(ovrilo::TopCommand(next, 0));
    } catch (const ESockError&) {
        // Nothing is owed for it. The call for `next` raises what this send met, as its own
        // send would have, after the caller has dealt with the summary it has.
        ledger_.NextTopFailed(next, std::current_exception());
        return;
    }
    ledger_.SentNextTop(next);
}
