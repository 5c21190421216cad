// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small scripted POP3 (or any line protocol) server on 127.0.0.1 for tests: it plays a
// fixed dialogue on its own thread and records every byte the client sends, so a test
// can assert the exact transcript. It needs no Qt, so the client under test may run its
// event loop on the main thread meanwhile.
//
//   ScriptedServer server({Send("+OK ready\r\n"), Expect("USER joe\r\n"), Send("+OK\r\n"),
//                          WaitForClose()});
//   pop3.Port = server.Port(); ...
//   EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
//   EXPECT_EQ(server.Received(), "USER joe\r\nQUIT\r\n");
//
// The first client connection is accepted before the first step runs (an empty script
// accepts none: it is for clients that must fail before they connect). When the script
// has run to its end, the server drains what the client sent meanwhile (without
// waiting), closes the connection and is done.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovrilo::test {

struct Step {
    enum class Kind {
        Send,
        SendBytewise,
        Expect,
        Respond,
        Close,
        Reset,
        Stall,
        WaitForClose,
        Accept,
        StartTls,
    };
    Kind kind;
    std::string bytes;
    std::chrono::milliseconds duration{0};
    std::function<std::string(const std::string& line)> reply;  // Respond's
};

// Sends the bytes with one send() call: two lines given together arrive together.
Step Send(std::string bytes);
// Sends the bytes one by one, each in its own TCP segment, `gap` apart.
Step SendBytewise(std::string bytes, std::chrono::milliseconds gap = std::chrono::milliseconds(2));
// Reads one line (up to and including its LF) from the client. A different line is
// recorded in Mismatches(); a client that closes instead ends the script there.
Step Expect(std::string line);
// Reads one line from the client, whatever it is, and sends what `reply` makes of it (the
// line given with its line end): for exchanges whose lines the client makes up anew each
// time, as SCRAM's nonces, where the server's next message is built from the client's. A
// client that closes instead ends the script there.
Step Respond(std::function<std::string(const std::string& line)> reply);
// Closes the connection in order (FIN).
Step Close();
// Closes the connection with a reset (RST).
Step Reset();
// Says nothing for this long (bytes the client sends meanwhile are still recorded).
Step Stall(std::chrono::milliseconds duration);
// Says nothing until the client closes the connection or the server is stopped.
Step WaitForClose();
// Closes the current connection (if any) and accepts the next client.
Step Accept();
// The server's side of the TLS handshake on the open connection (after STLS): only a
// TlsScriptedServer can; a script with this step starts in plain text there.
Step StartTls();

// Steps one after the other: a script is built from its parts with +.
inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A login of user "joe" up to STAT, each command answered in turn: the greeting, USER,
// PASS with `password`, then STAT answered with `statReply`. `passReply` lets a script
// answer PASS with a text of its own.
inline std::vector<Step> LoginDialogue(const std::string& statReply,
                                       const std::string& password = "pw",
                                       const std::string& greeting = "+OK ready\r\n",
                                       const std::string& passReply = "+OK\r\n")
{
    return {Send(greeting),  Expect("USER joe\r\n"),
            Send("+OK\r\n"), Expect("PASS " + password + "\r\n"),
            Send(passReply), Expect("STAT\r\n"),
            Send(statReply)};
}
// The bytes the client sends in LoginDialogue.
inline std::string LoginBytes(const std::string& password = "pw")
{
    return "USER joe\r\nPASS " + password + "\r\nSTAT\r\n";
}

// The capability question (CAPA), which the client asks before the first summary of a
// mailbox of two or more messages, refused: the summaries then go one command at a time.
inline const std::vector<Step> kNoCapa = {Expect("CAPA\r\n"), Send("-ERR\r\n")};

// The capability question answered with a SASL line that lists `mechanisms`: a client
// whose account names a SASL mechanism asks it before AUTH.
inline std::vector<Step> CapaOffering(const std::string& mechanisms)
{
    return {Expect("CAPA\r\n"), Send("+OK\r\nSASL " + mechanisms + "\r\n.\r\n")};
}

// TOP n 0 and LIST n, answered with a short header ("Subject: message n", "From: a@b")
// and a size of 120 bytes.
inline std::vector<Step> SummaryDialogue(int n)
{
    const std::string k = std::to_string(n);
    return {Expect("TOP " + k + " 0\r\n"),
            Send("+OK\r\nSubject: message " + k + "\r\nFrom: a@b\r\n\r\n.\r\n"),
            Expect("LIST " + k + "\r\n"), Send("+OK " + k + " 120\r\n")};
}

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Step> script);
    // Stops the script wherever it is and joins the thread.
    virtual ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }

    // Every byte the client has sent so far, over all its connections, in order.
    std::string Received() const;
    // Expectation failures, e.g. "step 3: expected \"STAT\\r\\n\", got \"QUIT\\r\\n\"".
    std::vector<std::string> Mismatches() const;
    // Whether the client closed a connection while the server was reading from it.
    bool ClientClosed() const;
    // Whether the script waits for the client right now (an Expect whose line has not
    // come, or WaitForClose): all it sends before has been sent, and nothing more comes
    // from the server until the client sends or closes.
    bool WaitingForClient() const;

    // Waits until the script has run to its end (true) or the deadline has passed.
    bool WaitDone(std::chrono::milliseconds deadline);
    // Ends the script at once: waits and reads are interrupted, the connection closed.
    void Stop();

protected:
    // A server that carries the script over a transport of its own listens here, but
    // starts the script with Start() once it is built, and calls Finish() first thing
    // in its destructor: the script's thread runs its overrides.
    struct Deferred {};
    ScriptedServer(std::vector<Step> script, Deferred);
    void Start();
    void Finish();

    // How long the server waits for the client to connect or to send an expected line:
    // far above anything a passing test needs, so only a broken client ever reaches it.
    static constexpr int kClientDeadlineMs = 10000;
    // Milliseconds on the steady clock, for deadlines.
    static int Now();

    // The transport, run on the script's thread: plain TCP here.
    virtual bool AcceptClient();
    virtual bool ReadSome(int timeoutMs);  // false: closed, stopped or timed out
    virtual bool SendAll(const char* bytes, size_t length);
    virtual void CloseClient(bool reset);
    // The StartTls step; false ends the script.
    virtual bool BeginTls();
    // Whether the script holds a step of this kind.
    bool ScriptHas(Step::Kind kind) const;

    // Bytes the client sent: to be matched by the steps, and kept for Received().
    void Record(const char* bytes, size_t length);
    void NoteClientClosed();
    bool StopRequested() const;
    int ListenFd() const { return listenFd_; }
    int StopFd() const { return stopPipe_[0]; }
    int clientFd_ = -1;

private:
    void Run();
    void Mismatch(const std::string& text);
    void SetWaitingForClient(bool waiting);
    void Drain();

    std::vector<Step> script_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::string pending_;  // bytes read but not yet matched by an Expect step

    mutable std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::string received_;
    std::vector<std::string> mismatches_;
    bool clientClosed_ = false;
    bool waitingForClient_ = false;
    bool done_ = false;
    std::thread thread_;
};

// A loopback port that refuses connections: bound, never listening, held for the life
// of the object so nobody else can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port whose connections are taken (by the kernel's listen backlog) but never
// served: nothing is ever sent or read, so a client waits for a reply for ever and its
// sends stall once the receive window is full.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace ovrilo::test
