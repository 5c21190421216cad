// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Account passwords kept in the desktop's Secret Service (keyring=yes), through QtKeychain:
// one entry per host, port, TLS mode and user account. Never a plain-text file instead:
// without a Secret Service nothing is stored.

#include <QObject>
#include <functional>
#include <string>

#include "core/SignInOptions.h"

class QString;

class TKeyring : public QObject {
    Q_OBJECT
public:
    explicit TKeyring(QObject* parent = nullptr);

    // The service name the entries are filed under.
    static constexpr const char* kService = "Ovrilo";

    // The entry of one account: "pop3s://joe@mail.example.com:995" for TLS from the first
    // byte, "pop3+stls://..." for STLS, "pop3://..." for plain POP3. An account that
    // changes any of the four gets an entry of its own: a password meant for a protected
    // connection is never offered to an unprotected one.
    static std::string EntryKey(const std::string& host, int port, bool implicitTls,
                                ovrilo::TlsMode tls, const std::string& user);

    enum class ReadStatus { Found, NotFound, Unavailable };
    // Called from the event loop when a read ends; `detail` says why the keyring could not
    // be used (Unavailable only). Not called once this object is gone.
    using ReadDone =
        std::function<void(ReadStatus, const QString& password, const QString& detail)>;
    using WriteDone = std::function<void(bool stored, const QString& detail)>;

    // All three return at once; the job runs in the background of the event loop.
    void Read(const std::string& key, ReadDone done);
    void Write(const std::string& key, const QString& password, WriteDone done);
    // Removes the entry; `done` gets false only when the keyring could not be asked (an
    // entry that is not there counts as removed).
    void Remove(const std::string& key, WriteDone done);

    // Jobs started and not yet ended.
    int Pending() const { return pending_; }

private:
    int pending_ = 0;
};
