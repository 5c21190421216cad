// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 session: logging in, the summaries, the preview, deleting, RSET and NOOP, and
// QUIT. How commands go out and replies come back is in Nmpop3Replies.cpp.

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

std::string EPop3Refusal::Reason() const
{
    return std::string(ovrilo::WithoutTrailingLineEnds(Message()));
}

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
        std::string shown = Masked(std::string(text));
        // Whatever else the masking relies on, the argument of PASS is never shown.
        if (direction == ovrilo::net::TraceDirection::Sent && shown.rfind("PASS ", 0) == 0)
            shown = "PASS ***";
        trace_->Write(direction, shown);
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
        secrets_.clear();
        try {
            const std::string greeting = ReadReply();
            if (!IsPositive(greeting)) throw EPop3Refusal(greeting);
            if (TlsMode == ovrilo::TlsMode::Stls) SecureWithStls();
            LogIn(greeting);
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
            secrets_.clear();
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
    if (busy_) return;
    QPointer<TNMPOP3> self(this);
    {
        BusyGuard busy(this, true);
        CertifyConnect();
        const std::string reply = Command("DELE " + std::to_string(n));
        if (!IsPositive(reply)) {
            // Only a positive reply means the server marked the message.
            if (OnFailure) OnFailure(this);
            throw EPop3Refusal(reply);
        }
    }
    if (self && OnSuccess) OnSuccess(this);
}

void TNMPOP3::GetSummary(int n, bool nextFollows)
{
    if (busy_) return;
    BusyGuard busy(this, true);
    if (nextSendFailure_) {
        // This call's TOP was to go out with the last summary, and failed then.
        const std::exception_ptr failure = std::exchange(nextSendFailure_, nullptr);
        if (n == std::exchange(failedNext_, 0)) std::rethrow_exception(failure);
    }
    if (!connected_) ForgetOwed();  // replies owed on a connection that is gone
    CertifyConnect();
    if (OnRetrieveStart) OnRetrieveStart(this);

    const bool inMailbox = n >= 1 && n <= messageCount_;
    // Asked once a session, and only when a next message could be fetched ahead.
    if (pipelining_ == Pipelining::Unknown && !NoPipelining && inMailbox && n < messageCount_)
        pipelining_ = AskPipelining();
    const bool ahead = pipelining_ == Pipelining::On && inMailbox;

    std::string top;
    if (ahead) {
        if (n != aheadNext_) {
            Drain();  // the caller left the order: what was sent ahead is of no use
            aheadLast_ = n - 1;
        }
        // Until this call succeeds, what was sent ahead is not the next call's: a failure
        // here leaves it owed, to be read and discarded before anything else is sent.
        aheadNext_ = 0;
        SendAhead(n);
        top = ReadOwedLine();
        StatusMessage(1, top);
    } else if (n == aheadNext_ && owed_.size() == 1) {
        // Its TOP went out with the last summary: the reply is the one owed.
        aheadNext_ = 0;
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
    if (ahead && n < INT_MAX) aheadNext_ = n + 1;
    if (nextFollows && !ahead && n >= 1 && n < messageCount_) SendNextTop(n + 1);
    StatusMessage(1, "Summary Retrieved");
    if (OnRetrieveEnd) OnRetrieveEnd(this);
}

bool TNMPOP3::GetPreview(int n, int lines, TPreviewText& preview)
{
    if (busy_) return false;
    BusyGuard busy(this, true);
    if (!connected_) ForgetOwed();
    CertifyConnect();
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
    if (busy_) return false;
    BusyGuard busy(this, true);
    if (!connected_) ForgetOwed();
    CertifyConnect();
    const std::string reply =
        Exchange("RETR " + std::to_string(n), true, maxBytes + kMaxLineBytes, true);
    StatusMessage(1, reply);
    if (!IsPositive(reply)) throw EPop3Refusal(reply);

    message.clear();
    size_t replyBytes = 0;
    for (;;) {
        const std::string line = ReadOwedLine();
        if (ovrilo::IsEndLine(line)) break;
        replyBytes += line.size();
        if (replyBytes > maxBytes) {
            // Past what the caller can keep: the rest is not read, and the session goes
            // with it. The message stays on the server as it is.
            RequestCloseSocket();
            ForgetOwed();
            message.clear();
            throw ESockError(kMessageTooLong);
        }
        // RFC 1939, 3: a line that begins with "." was sent with one more in front.
        message.append(line, line[0] == '.' ? 1 : 0);
    }
    StatusMessage(1, "Message Retrieved");
    return true;
}

bool TNMPOP3::SimpleCommand(const char* line)
{
    if (busy_) return false;
    BusyGuard busy(this, true);
    if (!connected_) ForgetOwed();
    CertifyConnect();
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
