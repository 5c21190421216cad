// SPDX-License-Identifier: GPL-3.0-or-later
#include "secret/Keyring.h"

#include <qt6keychain/keychain.h>

#include <QPointer>

namespace {

// A job of the program's own service for `key`, deleted once it has reported. Never the
// insecure fallback: a secret goes to the Secret Service or nowhere.
template <class Job>
Job* NewJob(const std::string& key, QObject* parent)
{
    // The keyring is the job's parent, so a job still running when the keyring is deleted goes
    // with it.
    auto* job = new Job(QString::fromLatin1(TKeyring::kService), parent);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    return job;
}

}  // namespace

TKeyring::TKeyring(QObject* parent) : QObject(parent) {}

// The scheme is part of the key, so the same host, port and user under another TLS mode lead to
// another entry. Changing the format here would leave passwords already stored under the old key
// unfound.
std::string TKeyring::EntryKey(const std::string& host, int port, bool implicitTls,
                               ovrilo::TlsMode tls, const std::string& user)
{
    // Implicit TLS is looked at first; when it is set, `tls` has no say.
    const char* scheme = implicitTls                    ? "pop3s"
                         : tls == ovrilo::TlsMode::Stls ? "pop3+stls"
                                                        : "pop3";
    // An IPv6 address is written in brackets, as in the account file.
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(scheme) + "://" + user + "@" + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

void TKeyring::Read(const std::string& key, ReadDone done)
{
    auto* job = NewJob<QKeychain::ReadPasswordJob>(key, this);
    ++pending_;
    // Connected before start(), so no result can be missed. With `this` as context the connection
    // ends with the keyring, and `done` is then not called.
    connect(job, &QKeychain::Job::finished, this,
            [this, done = std::move(done)](QKeychain::Job* j) {
                // Counted down before `done` runs, so a callback that asks Pending() no longer
                // finds this job in it.
                --pending_;
                auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
                if (read->error() == QKeychain::NoError)
                    done(ReadStatus::Found, read->textData(), QString());
                else if (read->error() == QKeychain::EntryNotFound)
                    done(ReadStatus::NotFound, QString(), QString());
                else
                    done(ReadStatus::Unavailable, QString(), read->errorString());
            });
    job->start();
}

void TKeyring::Write(const std::string& key, const QString& password, WriteDone done)
{
    auto* job = NewJob<QKeychain::WritePasswordJob>(key, this);
    job->setTextData(password);
    ++pending_;
    connect(job, &QKeychain::Job::finished, this,
            [this, done = std::move(done)](QKeychain::Job* j) {
                --pending_;
                done(j->error() == QKeychain::NoError, j->errorString());
            });
    job->start();
}

void TKeyring::Remove(const std::string& key, WriteDone done)
{
    auto* job = NewJob<QKeychain::DeletePasswordJob>(key, this);
    ++pending_;
    connect(job, &QKeychain::Job::finished, this,
            [this, done = std::move(done)](QKeychain::Job* j) {
                --pending_;
                const bool gone =
                    j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
                // The detail is handed on in both cases, so a caller must decide by the bool and
                // not by whether the text is empty.
                done(gone, j->errorString());
            });
    job->start();
}
