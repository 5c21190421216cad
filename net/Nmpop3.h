#pragma once
// TNMPOP3: a POP3 client session (RFC 1939) over TPowersock, and TSummary, the header
// summary of one message.

#include <QObject>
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

protected:
    int messageCount_ = 0;
    bool busy_ = false;
    TSummary summary_;

private:
    class BusyGuard;
    // The one place `Busy` changes (through BusyGuard, which clears it on every way out).
    void SetBusy(bool value);
    // The one place a command line goes out and its reply line comes back. An empty
    // reply means the server has closed the connection: ESockError, as for any other
    // loss of the connection.
    std::string Command(const std::string& line);
    // Command("PASS " + Password), with the password masked in the reported reply.
    std::string PassCommand();
    // Reads the greeting (a reply without a command), with the same rule.
    std::string ReadReply();
    // The positive-reply test shared by every command that checks its reply.
    static bool IsPositive(const std::string& reply);
    // USER and PASS replies: true when accepted, false when a handler asked for one
    // more try; raises "Authentication failed" otherwise.
    bool Accepted(const std::string& reply, bool& handledOnce);
};
