// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The learning filter: bogofilter run on the headers of the listed messages, and told
// which of them the user marked as junk or not junk. Everything it runs goes through
// pipes on a worker thread, bounded by a time-out; results come back as signals on the
// object's own thread, so the window never waits for the filter.

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "triage/Mark.h"

namespace ovrilo::triage {

enum class FilterState {
    Missing,     // no bogofilter program
    NoWordlist,  // no wordlist, or one that has learnt no message: the filter decides nothing
    Ready,
};

enum class FilterFailure {
    TimedOut,       // no full answer within the time-out; the process was killed
    Crashed,        // killed by a signal
    ExitError,      // exit status 3 (bogofilter's "error") or any other it never uses
    OutputGarbled,  // not one "S|H|U SCORE" line per message, or far too much output
};

class TBogofilter : public QObject {
    Q_OBJECT
public:
    // `program` empty: "bogofilter" found on PATH. `wordlistDir` empty: $BOGOFILTER_DIR,
    // else ~/.bogofilter, as bogofilter itself looks; it is passed to every run (-d), so
    // the wordlist Probe() looked at is the one that is used.
    explicit TBogofilter(QObject* parent = nullptr, QString program = {}, QString wordlistDir = {});
    ~TBogofilter() override;

    // Quick: the program's presence, the wordlist's file, and its message counts read by
    // bogoutil (beside the program) with a short bound.
    FilterState Probe() const;
    QString WordlistDir() const { return wordlistDir_; }
    QString Program() const { return program_; }

    // How long one run (a batch, a registration) may take before it is killed. 30 s.
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // A batch goes out when it holds this many headers (500) or kBatchDelay after its
    // first header, whichever comes first, or on Flush().
    void SetBatchSize(int headers) { batchSize_ = headers > 0 ? headers : 1; }

    // Queues one header (lines as the POP3 client stored them: dot-stuffed, line ends
    // removed, "." last). Scored() gives its score later.
    void Classify(quint64 id, const std::vector<std::string>& headerLines);
    // The fill ended: what is queued goes out now.
    void Flush();
    // Drops every queued header and kills a running classification; no Scored() or
    // Failed() of earlier headers comes after this returns. Registrations go on.
    void Cancel();

    // Moves the message's registration from `from` (what the user's last mark registered;
    // None: nothing) to `to`: -s, -n, -Ns, -Sn, -S or -N on the header alone. Registered()
    // says how it went; from == to registers nothing and reports success.
    void Register(quint64 id, const std::vector<std::string>& headerLines, Mark from, Mark to);

    // bogofilter's arguments for a move; empty when there is nothing to do.
    static QStringList RegisterArguments(Mark from, Mark to);

signals:
    // One batch's scores (0 = like the user's own mail, 1 = like spam), in the order the
    // headers were queued.
    void Scored(QList<QPair<quint64, float>> scores);
    // A batch got no scores; its headers stay undecided.
    void Failed(ovrilo::triage::FilterFailure why);
    void Registered(quint64 id, bool ok);

private:
    struct Worker;
    void SendBatch();
    void Deliver(quint64 generation, QList<QPair<quint64, float>> scores, int failure);

    QString program_;
    QString wordlistDir_;
    std::chrono::milliseconds timeout_{30000};
    int batchSize_ = 500;
    std::string pending_;  // the queued headers as one mbox
    QList<quint64> pendingIds_;
    QTimer batchTimer_;
    quint64 generation_ = 0;  // bumped by Cancel(): older results are dropped
    std::unique_ptr<Worker> worker_;
};

}  // namespace ovrilo::triage

Q_DECLARE_METATYPE(ovrilo::triage::FilterFailure)
