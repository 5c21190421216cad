#pragma once
// Asynchronous host-name lookup whose result reaches the caller on the thread that
// started it, and only while that thread processes events.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ovrilo::net {

// Name service error numbers of the Windows Sockets numbering.
inline constexpr int kErrHostNotFound = 11001;  // the name does not exist
inline constexpr int kErrTryAgain = 11002;      // no answer now (server failure, time-out)
inline constexpr int kErrNoData = 11004;        // the name exists, but has no IPv4 address

class HostLookup {
public:
    // address: the first IPv4 address in network byte order (0 on failure);
    // error: 0 or one of the numbers above.
    using Done = std::function<void(uint32_t address, int error)>;

    HostLookup();
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Starts a lookup of `name` (bytes; host names are ASCII). A lookup still running is
    // abandoned first. `done` is called once, from the event loop, unless abandoned.
    void Start(const std::string& name, Done done);

    // Drops a running lookup; its result, should it still come, is discarded.
    void Abandon();

private:
    std::unique_ptr<QObject> context_;  // the result is delivered only while it lives
    int id_ = -1;
};

}  // namespace ovrilo::net
