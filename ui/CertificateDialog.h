// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's certificate when it was not accepted: what it says of itself, its SHA-256
// fingerprint and why it was refused. A self-signed certificate, or one from an unknown
// CA, may be trusted here for the account; nothing else may. Esc and the default button
// both mean "do not trust".

#include <QDialog>
#include <QPushButton>

#include "net/PeerCertificate.h"

class TCertificateDialog : public QDialog {
    Q_OBJECT
public:
    // `account` as the user reads it; `host` as the account names it.
    TCertificateDialog(QWidget* parent, const QString& account, const QString& host,
                       const ovrilo::net::PeerCertificate& certificate);

    // Shows the dialog and waits for the user: true when the user trusts the certificate
    // for the account.
    static bool Ask(QWidget* parent, const QString& account, const QString& host,
                    const ovrilo::net::PeerCertificate& certificate);

    // Null when the certificate may not be trusted.
    QPushButton* trust = nullptr;
    QPushButton* dontTrust = nullptr;
};
