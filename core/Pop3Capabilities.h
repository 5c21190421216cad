// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a POP3 server says it can do (RFC 2449, CAPA), read once into one value.

#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

struct Pop3Capabilities {
    bool known = false;  // a positive CAPA reply was read; all false before and without one
    bool pipelining = false;
    bool stls = false;
    bool top = false;
    bool uidl = false;
    bool user = false;
    bool respCodes = false;
    bool loginDelay = false;
    std::vector<std::string> sasl;  // the SASL line's mechanisms, upper case, in its order

    // Takes one line of the CAPA reply (line end included or not); names are compared
    // without case (RFC 2449, 6). Unknown capabilities are ignored.
    void Add(std::string_view line);
    bool OffersSasl(std::string_view mechanism) const;
};

}  // namespace ovrilo
