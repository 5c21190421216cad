// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An account's password command (passcmd=COMMAND): the secret, a password or an OAuth 2.0
// access token, is the first line the command prints. It runs through /bin/sh -c as the
// user, in a session of its own with no terminal and standard input from /dev/null, while
// the event loop goes on (the windows never freeze), and is bounded in time.

#include <QObject>
#include <QPointer>
#include <string>

class QProcess;
namespace ovrilo::wait {
class EventWait;
}  // namespace ovrilo::wait

class TPassCommand : public QObject {
    Q_OBJECT
public:
    explicit TPassCommand(QObject* parent = nullptr);
    ~TPassCommand() override;

    // A token helper may open a browser and wait for the user to sign in there; longer
    // than that, and it is not coming back.
    static constexpr int kLimitMs = 120'000;
    // The limit in use. Only tests change it.
    int limitMs = kLimitMs;

    enum class Outcome { Secret, Failed, Cancelled };
    struct Result {
        Outcome outcome = Outcome::Cancelled;
        std::string secret;   // the first line printed, without its line end (Secret only)
        std::string failure;  // why it failed, for the user: never anything it printed on
                              // standard output
    };

    // Runs `command` and waits for it in a local event loop. Raises nothing.
    Result Run(const std::string& command);
    // Ends a running command: its whole process group is killed and Run returns Cancelled.
    // Does nothing when none runs.
    void Cancel();
    bool Running() const { return wait_ != nullptr; }

    // What the failure texts keep of a line the command wrote to standard error.
    static constexpr size_t kMaxShownErrorBytes = 300;
    // A first line longer than this is no password and no token: the command fails.
    static constexpr size_t kMaxSecretBytes = 64 * 1024;

private:
    void KillGroup();

    ovrilo::wait::EventWait* wait_ = nullptr;  // while Run waits
    QPointer<QProcess> process_;
    bool cancelled_ = false;
};
