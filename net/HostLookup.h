// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asynchronous host-name lookup whose result reaches the caller on the thread that
// started it, and only while that thread processes events.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/PosixSocket.h"

namespace ovrilo::net {

// Name service error numbers of the Windows Sockets numbering.
inline constexpr int kErrHostNotFound = 11001;  // the name does not exist
inline constexpr int kErrTryAgain = 11002;      // no answer now (server failure, time-out)
inline constexpr int kErrNoData = 11004;        // the name exists, but has no address

class HostLookup {
public:
    // addresses: IPv4 and IPv6, in the order the resolver gives them (its order is the
    // system's preference), never empty when error is 0; error: 0 or one of the above.
    using Done = std::function<void(std::vector<Address> addresses, int error)>;
    // For tests: answers a name in place of the system's resolver, or nothing to leave
    // it to the resolver. The answer still arrives from the event loop.
    using Override = std::function<std::optional<std::vector<Address>>(const std::string& name)>;

    HostLookup();
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Starts a lookup of `name` (bytes; host names are ASCII) for both address families.
    // A lookup still running is abandoned first. `done` is called once, from the event
    // loop, unless abandoned.
    void Start(const std::string& name, Done done);

    // Drops a running lookup; its result, should it still come, is discarded.
    void Abandon();

    // Process-wide; an empty function ends the override.
    static void SetOverride(Override answer);

private:
    std::unique_ptr<QObject> context_;  // the result is delivered only while it lives
    int id_ = -1;
};

}  // namespace ovrilo::net
