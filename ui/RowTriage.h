// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's pre-sorting: each listed message is decided as it arrives (the user's
// rules, the receiving server's verdicts, the learning filter beside the fill), and the
// user's own marks go back to the filter and the rules file. Works on the list it is
// given; nothing of it waits for the filter.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/ToolkitWidgets.h"
#include "triage/Bogofilter.h"
#include "triage/TrainingLedger.h"
#include "triage/TriageSession.h"

class TRowTriage : public QObject {
    Q_OBJECT
public:
    explicit TRowTriage(tk::TListView& list, QObject* parent = nullptr);

    // A session begins: the rules file is read anew, the filter looked for.
    void Starting(std::string account, std::string authserv, std::string fallbackCharset);
    // The row just appended to the list, message `number` with its header (TOP n 0's
    // lines) and size.
    void Added(int number, const std::vector<std::string>& header, int64_t size);
    // The list is filled.
    void FillDone();
    // The session ended: no verdict arrives any more.
    void Ended();

    // What the status bar's tooltip should add about pre-sorting: rules refused, a filter
    // missing or failing. Empty when there is nothing to say.
    QString Notes() const;
    std::function<void()> OnNotesChanged;

    // The user marks `rows` as junk (unticked, registered with the filter as spam) or as
    // not junk (ticked, registered as ham). `fetchHeader` gets a message's header again
    // (TOP n 0), since rows keep no header; a row whose header cannot be had is marked but
    // not registered.
    using HeaderFetch = std::function<bool(int number, std::vector<std::string>& header)>;
    void MarkRows(const std::vector<int>& rows, bool junk, const HeaderFetch& fetchHeader);
    // Puts the senders of `rows` among the friends ("keep sender X") or the blocked
    // senders ("junk sender X") of the rules file, and decides those rows so. Throws what
    // saving a file throws; the file is then as it was.
    void AddSenders(const std::vector<int>& rows, bool friends);
    // The rules file changed: rows that arrive from now on follow it.
    void RulesChanged();

    ovrilo::triage::TBogofilter& Filter() { return filter_; }
    ovrilo::triage::TTriageSession& Session() { return session_; }

private:
    void Decided(int number, const ovrilo::TriageVerdict& verdict);
    void Registered(quint64 id, bool ok);
    ovrilo::triage::TriageRules ReadRules();

    tk::TListView& list_;
    ovrilo::triage::TBogofilter filter_;
    ovrilo::triage::TTriageSession session_;
    ovrilo::triage::TTrainingLedger ledger_;
    std::string account_;
    std::string authserv_;
    std::string fallbackCharset_;
    QString rulesProblem_;  // the rules file could not be read
    bool filterFailed_ = false;
    bool registrationFailed_ = false;
    // Registrations under way: the message's key and the mark it will have.
    std::map<quint64, std::pair<std::string, ovrilo::triage::Mark>> registering_;
    quint64 registrationId_ = 0;
};
