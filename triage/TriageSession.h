// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pre-sorting one session's rows as the list fills: each message goes through the user's
// rules and the receiving server's verdicts at once, and, where the outcome hangs on the
// learning filter, to the filter, whose scores come back later in batches. The window
// never waits for any of it: a verdict decided at once is returned, a later one arrives
// through Decided.

#include <QObject>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/TriageVerdict.h"
#include "triage/Bogofilter.h"
#include "triage/TriageRules.h"

namespace ovrilo::triage {

class TTriageSession : public QObject {
    Q_OBJECT
public:
    // `filter` is used when it is Ready and outlives the session.
    explicit TTriageSession(TBogofilter& filter, QObject* parent = nullptr);
    ~TTriageSession() override;

    struct Setup {
        TriageRules rules;            // taken over by Start
        std::string account;          // the account's name as shown, UTF-8
        std::string trustedAuthserv;  // the account's authserv=, or empty
        std::string fallbackCharset;  // what raw header bytes are read in
    };
    // Begins a session's pre-sorting; forgets every row of an earlier one.
    void Start(Setup setup);
    // Whether anything can decide a row at all: rules, or a filter that has learnt. The
    // server's verdicts need nothing configured and are read regardless.
    FilterState Filter() const { return filterState_; }
    const TriageRules& Rules() const { return *rules_; }
    // Rows added from now on follow `rules`; rows that wait for the filter keep the rules
    // they were read with.
    void ReplaceRules(TriageRules rules);

    // Message `number` as it is listed: its verdict as far as it is decided now (Undecided
    // while it waits for the filter, whose answer comes through Decided).
    TriageVerdict Add(int number, const std::vector<std::string>& headerLines, int64_t size);
    // The list is filled: whatever waits goes to the filter now.
    void FillDone();
    // The session ends: nothing more arrives through Decided.
    void Stop();
    // Rows still waiting for the filter.
    size_t Waiting() const { return waiting_.size(); }

signals:
    void Decided(int number, const ovrilo::TriageVerdict& verdict);
    // The filter could not answer (it hung, failed or talked nonsense): the rows that
    // waited for it are decided without it.
    void FilterFailed(ovrilo::triage::FilterFailure why);

private:
    void Scored(const QList<QPair<quint64, float>>& scores);
    void Failed(FilterFailure why);

    TBogofilter& filter_;
    Setup setup_;
    FilterState filterState_ = FilterState::NoWordlist;
    struct WaitingRow {
        std::shared_ptr<const TriageRules> rules;
        PreparedRow prepared;
    };
    std::shared_ptr<const TriageRules> rules_;
    std::unordered_map<int, WaitingRow> waiting_;  // by message number
    bool running_ = false;
};

}  // namespace ovrilo::triage
Q_DECLARE_METATYPE(ovrilo::TriageVerdict)
