// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the line connection raises: in a header of its own, so that each part of the
// connection can raise them without depending on the whole of it.

#include <string>
#include <utility>

#include "core/Errors.h"
#include "net/PeerCertificate.h"

class ESockError : public Exception {
public:
    using Exception::Exception;
};

class EAbortError : public ESockError {
public:
    using ESockError::ESockError;
};

// A TLS handshake refused the server's certificate: the message as for any TLS failure
// ("TLS Certificate Rejected: ..."), and the certificate, for a person to look at.
class ECertificateRejected : public ESockError {
public:
    ECertificateRejected(const std::string& message, ovrilo::net::PeerCertificate certificate)
        : ESockError(message), certificate_(std::move(certificate))
    {
    }
    const ovrilo::net::PeerCertificate& Certificate() const { return certificate_; }

private:
    ovrilo::net::PeerCertificate certificate_;
};
