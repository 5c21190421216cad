#include "net/HostLookup.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QtEndian>

namespace ovrilo::net {

HostLookup::HostLookup() = default;

HostLookup::~HostLookup()
{
    Abandon();
}

void HostLookup::Start(const std::string& name, Done done)
{
    Abandon();
    context_ = std::make_unique<QObject>();
    // Latin-1 keeps every byte as it is; a name with bytes outside ASCII simply fails.
    const QString host = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    id_ = QHostInfo::lookupHost(host, context_.get(), [this, done](const QHostInfo& info) {
        id_ = -1;
        uint32_t address = 0;
        int error = 0;
        if (info.error() == QHostInfo::HostNotFound) {
            error = kErrHostNotFound;
        } else if (info.error() != QHostInfo::NoError) {
            error = kErrTryAgain;
        } else {
            for (const QHostAddress& a : info.addresses()) {
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    address = qToBigEndian(static_cast<uint32_t>(a.toIPv4Address()));
                    break;
                }
            }
            if (address == 0) error = kErrNoData;
        }
        done(address, error);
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
