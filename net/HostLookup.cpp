// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/HostLookup.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>
#include <cstring>

namespace ovrilo::net {

namespace {

// Built on first use and shared by every HostLookup in the process; while it holds an empty
// function, Start goes straight to the resolver.
HostLookup::Override& TheOverride()
{
    static HostLookup::Override answer;
    return answer;
}

}  // namespace

HostLookup::HostLookup() = default;

// The resolver callback captures this, so a pending result must be cut off before the members go.
HostLookup::~HostLookup()
{
    Abandon();
}

void HostLookup::SetOverride(Override answer)
{
    TheOverride() = std::move(answer);
}

void HostLookup::Start(const std::string& name, Done done)
{
    Abandon();
    // Each lookup gets its own context, so a late result of an earlier one cannot reach the new
    // caller.
    context_ = std::make_unique<QObject>();
    if (TheOverride()) {
        if (std::optional<std::vector<Address>> answer = TheOverride()(name)) {
            // The zero timer defers done to the event loop, so it never runs inside Start. id_
            // stays -1 here; destroying the context is what cancels this answer.
            QTimer::singleShot(0, context_.get(), [done, list = std::move(*answer)] {
                done(list, list.empty() ? kErrHostNotFound : 0);
            });
            return;
        }
    }
    // Latin-1 keeps every byte as it is; a name with bytes outside ASCII simply fails.
    // The system's resolver is asked with no address family, so it answers with both
    // and orders them by its own preference.
    const QString host = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    id_ = QHostInfo::lookupHost(host, context_.get(), [this, done](const QHostInfo& info) {
        // Cleared before done runs, so a Start or Abandon from within it does not abort a finished
        // lookup.
        id_ = -1;
        std::vector<Address> addresses;
        int error = 0;
        if (info.error() == QHostInfo::HostNotFound) {
            error = kErrHostNotFound;
        } else if (info.error() != QHostInfo::NoError) {
            error = kErrTryAgain;
        } else {
            for (const QHostAddress& a : info.addresses()) {
                Address address;
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    const quint32 v4 = a.toIPv4Address();
                    const uint8_t bytes[4] = {
                        static_cast<uint8_t>(v4 >> 24), static_cast<uint8_t>(v4 >> 16),
                        static_cast<uint8_t>(v4 >> 8), static_cast<uint8_t>(v4)};
                    std::memcpy(address.bytes.data(), bytes, 4);
                } else if (a.protocol() == QAbstractSocket::IPv6Protocol) {
                    address.family = Address::Family::IPv6;
                    const Q_IPV6ADDR v6 = a.toIPv6Address();
                    std::memcpy(address.bytes.data(), v6.c, 16);
                } else {
                    continue;
                }
                addresses.push_back(address);
            }
            // Keeps the promise that error 0 comes with at least one address.
            if (addresses.empty()) error = kErrNoData;
        }
        done(std::move(addresses), error);
    });
}

void HostLookup::Abandon()
{
    if (id_ != -1) {
        QHostInfo::abortHostLookup(id_);
        id_ = -1;
    }
    context_.reset();
}

}  // namespace ovrilo::net
