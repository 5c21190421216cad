// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pop3Channel: what signing in needs of a POP3 session, and no more: a command and its
// reply line, what CAPA says, the turn to TLS after STLS, and the user's second try. The
// session implements it; the sign-in never sees the session itself.

#include <functional>
#include <string>

#include "core/Pop3Capabilities.h"

class QObject;

namespace ovrilo::net {

class Pop3Channel {
public:
    virtual ~Pop3Channel() = default;

    // Sends `line` as one command (replies still owed for earlier commands are read and
    // dropped first) and returns the server's reply line, line end included; its text is
    // reported with every secret of the sign-in masked. ESockError when the connection
    // fails or closes; EAbortError on a cancel or the time-out.
    virtual std::string Command(const std::string& line) = 0;
    // What the server's CAPA says on the connection as it stands: asked once, and again
    // after the turn to TLS. Not known when the server refuses CAPA.
    virtual const Pop3Capabilities& Capabilities() = 0;
    // After the server's go-ahead to STLS: what CAPA said before is forgotten (it may
    // have been an attacker's, RFC 2595, 4) whether the handshake succeeds or not, then
    // the handshake. Raises what the handshake meets.
    virtual void UpgradeToTls() = 0;
    // Whether the connection is protected by TLS.
    virtual bool TlsActive() const = 0;
    // Runs `work` aside while the window lives on; EAbortError `abortText` when a cancel
    // or the time-out ends the wait for it.
    virtual void RunAside(std::function<void()> work, const char* abortText) = 0;
    // USER or PASS was refused: whether the user gave what to try once more, then in
    // `user` and `password`.
    virtual bool TryAgain(std::string& user, std::string& password) = 0;
    // The object whose destruction (by a handler, in a wait) ends the session: after it,
    // nothing of the session, nor of what it owns, may be touched.
    virtual QObject* Lifetime() = 0;
};

}  // namespace ovrilo::net
