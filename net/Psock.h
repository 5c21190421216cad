#pragma once
// TPowersock: a line-oriented TCP client connection with call-and-return operations
// whose waits keep the user interface alive (they run the thread's event loop until
// the socket, the time-out timer or a cancel wakes them; they never spin).

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/Errors.h"

namespace ovrilo::net {
enum class Wake;
struct SysResult;
}

class ESockError : public Exception {
public:
    using Exception::Exception;
};

class EAbortError : public ESockError {
public:
    using ESockError::ESockError;
};

using TNotifyEvent = std::function<void(QObject* Sender)>;
using THandlerEvent = std::function<void(bool& Handled)>;
using TOnHostResolved = std::function<void(QObject* Sender)>;
using TOnStatus = std::function<void(QObject* Sender, const std::string& Status)>;

// Socket error numbers (Windows Sockets numbering) and their texts.
struct TWinsockMessage {
    int number;
    const char* text;
};
extern const TWinsockMessage WinsockMessage[50];

// Field n (1-based) of `text` split at every `delimiter`; the last field keeps the line
// end. Empty for an empty text, n < 1 or n beyond the number of fields.
std::string NthWord(const std::string& text, char delimiter, int n);

// A repeating timer on the creating thread; ticks arrive only while it runs events.
class TThreadTimer : public QObject {
    Q_OBJECT
public:
    explicit TThreadTimer(QObject* owner = nullptr);
    ~TThreadTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned value);
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

protected:
    void timerEvent(QTimerEvent* event) override;
    virtual void Timer();

private:
    void UpdateTimer();

    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
    int timerId_ = 0;
};

class TPowersock : public QObject {
    Q_OBJECT
public:
    explicit TPowersock(QObject* owner = nullptr);
    ~TPowersock() override;

    // Published properties.
    std::string Host;
    int Port = 0;
    int TimeOut = 0;  // milliseconds for each single wait; 0 = never time out
    int ReportLevel = 0;
    // TLS from the first byte (RFC 8314): Connect completes only once the handshake has
    // verified the server's certificate against the system's trust store and `Host`.
    bool ImplicitTls = false;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    THandlerEvent OnInvalidHost;
    TOnHostResolved OnHostResolved;
    TOnStatus OnStatus;
    TNotifyEvent OnConnectionFailed;
    THandlerEvent OnConnectionRequired;

    bool Connected() const { return connected_; }
    const std::string& Status() const { return status_; }
    int LastErrorNumber() const { return lastError_; }
    // Whether the time-out timer ended the last wait (cleared when the next wait starts).
    bool TimedOut() const;
    // The TLS version and cipher of the open connection; empty without TLS.
    std::string TlsDescription() const;

    virtual void Connect();
    virtual void Disconnect();
    virtual std::string Transaction(const std::string& command);
    virtual void Abort();

    void CertifyConnect();
    void Cancel();
    void SendBuffer(const char* bytes, uint16_t length);
    void Write(const std::string& text);
    void Writeln(const std::string& text);
    std::string ReadLn();
    bool DataAvailable();
    void ClearInput();
    void RequestCloseSocket();
    void StatusMessage(uint8_t level, const std::string& text);
    std::string ErrorManager(int expected);
    std::string SocketErrorStr(int number);

protected:
    bool connected_ = false;
    std::string status_;
    int lastError_ = 0;

    // Time-out timer steps: each single wait runs the timer afresh.
    void TimerOn();
    void TimerOff();
    void TimerFired();
    void ResolveRemoteHost();
    void InitWinsock();

private:
    struct Impl;
    enum class WaitFor { Nothing, Readable, Writable, ConnectCompleted };

    // The one place `Connected` changes.
    void SetConnected(bool value);
    // Blocks in the event loop until the awaited notification, a cancel, the time-out,
    // the destruction of this component or the application's quit wakes it. After
    // Wake::Destroyed the caller must not touch the component again.
    ovrilo::net::Wake Wait(WaitFor what);
    // Arms the notifiers for the innermost wait, or the idle watch between calls.
    void Arm();
    void OnReadable();
    void OnWritable();
    void ClosedByPeer(int error);
    // The handshake of an ImplicitTls connection, right after the TCP connect; raises
    // ESockError (and leaves a fresh endpoint) when it fails, times out or is cancelled.
    void StartTls();
    // The transport beneath the lines: the socket itself, or TLS over it.
    ovrilo::net::SysResult PeekInput(char* buffer, size_t length);
    ovrilo::net::SysResult TakeInput(char* buffer, size_t length);
    ovrilo::net::SysResult SendOutput(const char* bytes, size_t length);
    // Whether more input can be had without waiting on the socket (bytes TLS holds).
    bool InputReady() const;
    // What the transport waits for after a would-block: TLS may have to send before it
    // can read on, and read before it can send; the plain socket waits for `plain`.
    WaitFor TransportWait(WaitFor plain) const;
    // A broken TLS session: closes the connection and raises ESockError with the reason.
    [[noreturn]] void TlsBroken();
    void ReplaceEndpoint();
    void OpenFreshEndpoint(bool resetOnClose);
    void WakeAllWaits(ovrilo::net::Wake reason);

    std::unique_ptr<Impl> d_;
};
