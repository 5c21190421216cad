// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the files of the line connection share: its state, the time-out scope and the
// limits its reads and writes keep. Only net/Psock*.cpp include it.

#include <QPointer>
#include <QSocketNotifier>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "net/HostLookup.h"
#include "net/LineReader.h"
#include "net/PosixSocket.h"
#include "net/Psock.h"
#include "net/TlsSession.h"
#include "net/Transport.h"
#include "wait/EventWait.h"

namespace ovrilo::net::line {

// One line, line end included, may hold this many bytes (the line reader's limit), and
// Write refuses texts of this many bytes or more. POP3 replies are at most 512 bytes
// (RFC 1939) and header lines should be at most 998 (RFC 5322, 2.1.1): the room is for
// broken servers, the cap keeps a hostile one from growing a line without end.
inline constexpr size_t kLineBufferSize = 65536;
static_assert(kLineBufferSize == LineReader::kMaxLine);

// The event loop gets a turn at least this often while ReadLn reads. Until a turn is due,
// ReadLn reads lines already waiting without it, and awaits one that has not come yet
// with a read that sleeps in the socket: a wake-up through the event loop costs several times
// a round trip to a server on the same host. So a fast server streaming replies is read
// at full speed and a slow one sleeps in the event loop, while the window keeps
// answering input either way.
inline constexpr std::chrono::milliseconds kMaxTimeWithoutEvents{10};
// How long one read may sleep in the socket for a reply (rounded up to the kernel's clock
// tick, 4 ms on most): the most a turn of the event loop can come late by.
inline constexpr int kReceiveSliceMs = 2;

}  // namespace ovrilo::net::line

struct TPowersock::Impl {
    // The endpoint: the socket, its family, and what carries the bytes over it (the
    // socket itself or TLS), with the lines read from it.
    struct Endpoint {
        int fd = -1;
        ovrilo::net::Address::Family family = ovrilo::net::Address::Family::IPv4;
        bool resetOnClose = false;  // linger 0 (a close resets): only the first endpoint
        ovrilo::net::PlainTransport plain;
        // TLS over the endpoint: made after the TCP connect (or STLS), gone with the endpoint.
        std::unique_ptr<ovrilo::net::TlsSession> tls;
        ovrilo::net::LineReader reader;
    };
    // The waiting: what wakes a wait (the notifiers, the time-out timer, a cancel) and
    // the waits in progress. It outlives every endpoint.
    struct Waiting {
        QSocketNotifier* readNotifier = nullptr;
        QSocketNotifier* writeNotifier = nullptr;
        TThreadTimer* timer = nullptr;
        bool cancelRequested = false;
        bool timedOut = false;
        ovrilo::wait::EventWait* wait = nullptr;  // the innermost active wait
        WaitFor waitFor = WaitFor::Nothing;
        std::chrono::steady_clock::time_point lastEventTurn{};  // when a wait last ended
        // The time-out timer is started by the first wait after TimerOn, not by TimerOn
        // itself: most lines are already received and never wait, and starting and stopping
        // a platform timer for each of them would cost more than reading it. The call's start
        // is taken then too, unless the call noted it already (a read that slept in the
        // socket before its first wait); the zero time point means not noted.
        std::chrono::steady_clock::time_point timerStart{};
        bool timerPending = false;
    };

    Endpoint endpoint;
    Waiting waiting;
    ovrilo::net::HostLookup lookup;
    std::vector<ovrilo::net::Address> remote;  // the addresses to try, in order; none = no address
    int lastSocketError = 0;                   // the number of the last failed socket call
    Phase phase = Phase::Idle;
    bool lastEventOk = false;
    bool destroying = false;
    bool implicitTls = false;  // this Connect is to do the TLS handshake
};

// TimerOn for the life of one call, TimerOff on every way out (unless a handler destroyed
// the component meanwhile).
class TPowersock::TimerScope {
public:
    explicit TimerScope(TPowersock* owner) : owner_(owner) { owner->TimerOn(); }
    ~TimerScope()
    {
        if (owner_) owner_->TimerOff();
    }
    TimerScope(const TimerScope&) = delete;
    TimerScope& operator=(const TimerScope&) = delete;

private:
    QPointer<TPowersock> owner_;
};
