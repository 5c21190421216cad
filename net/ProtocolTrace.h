// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transcript of the dialogue with the server, for the user whose server misbehaves:
// every line each way with the time it passed, and what the TLS handshake settled.
// Whatever may hold a secret is masked before it gets here.
#include <ostream>
#include <string_view>

namespace ovrilo::net {

enum class TraceDirection { Sent, Received, Note };

class ProtocolTrace {
public:
    explicit ProtocolTrace(std::ostream& out) : out_(out) {}
    // Whether the environment asks for a transcript (OVRILO_TRACE=1).
    static bool Requested();
    // One entry per line of `text` (commands sent ahead go out several in one write).
    void Write(TraceDirection direction, std::string_view text);

private:
    std::ostream& out_;
};

}  // namespace ovrilo::net
