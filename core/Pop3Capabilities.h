// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a POP3 server says it can do (RFC 2449, CAPA), read once into one value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

struct Pop3Capabilities {
    // RFC 2449 names a dozen capabilities and real servers list fewer than 30 lines;
    // the IANA registry of SASL mechanisms holds a few dozen. A reply beyond these is no
    // list of capabilities but a server that talks without end: what comes after the
    // bound is not taken (so reading it costs the same whatever it holds), and a client
    // reads it only to find the reply's end.
    static constexpr size_t kMaxLines = 1000;
    static constexpr size_t kMaxSaslMechanisms = 64;
    // A LOGIN-DELAY of more than a day is no delay a user can wait for at the screen: it
    // is taken as no number.
    static constexpr long kMaxLoginDelaySeconds = 24 * 60 * 60;

    bool known = false;  // a positive CAPA reply was read; all false before and without one
    bool pipelining = false;
    bool stls = false;
    bool top = false;
    bool uidl = false;
    bool user = false;
    bool respCodes = false;
    bool loginDelay = false;
    // LOGIN-DELAY's seconds (RFC 2449, 6.5), when it gave a number of 1 to
    // kMaxLoginDelaySeconds; `loginDelayPerUser`: before login the server said USER after
    // it, so each user's own value comes with a CAPA after login.
    std::optional<long> loginDelaySeconds;
    bool loginDelayPerUser = false;
    std::vector<std::string> sasl;  // the SASL line's mechanisms, upper case, in its order
    // More lines or mechanisms came than the bounds above take: the lists may be short of
    // what the server said.
    bool cut = false;

    // Takes one line of the CAPA reply (line end included or not); names are compared
    // without case (RFC 2449, 6). Unknown capabilities are ignored. Costs the line's
    // length and no more, however many lines came before.
    void Add(std::string_view line);
    bool OffersSasl(std::string_view mechanism) const;

private:
    size_t lines_ = 0;
};

}  // namespace ovrilo
