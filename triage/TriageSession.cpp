// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/TriageSession.h"

namespace ovrilo::triage {

// Settles each listed message at once where possible and parks the others in waiting_ until the
// filter answers. Add prepares the row and either returns its verdict or stores it and passes its
// header to the filter; Scored and Failed, connected here to the filter's signals, take parked
// rows out and emit Decided. Start has to come before Add, which otherwise returns a default
// verdict, and FillDone after the last Add.
TTriageSession::TTriageSession(TBogofilter& filter, QObject* parent)
    : QObject(parent), filter_(filter), rules_(std::make_shared<TriageRules>())
{
    connect(&filter_, &TBogofilter::Scored, this, &TTriageSession::Scored);
    connect(&filter_, &TBogofilter::Failed, this, &TTriageSession::Failed);
}

TTriageSession::~TTriageSession()
{
    Stop();
}

void TTriageSession::Start(Setup setup)
{
    Stop();
    rules_ = std::make_shared<const TriageRules>(std::move(setup.rules));
    setup_ = std::move(setup);
    setup_.rules = TriageRules();
    filterState_ = filter_.Probe();
    running_ = true;
}

TriageVerdict TTriageSession::Add(int number, const std::vector<std::string>& headerLines,
                                  int64_t size)
{
    if (!running_) return {};
    const RowFacts facts{setup_.account, &headerLines, size, setup_.fallbackCharset,
                         setup_.trustedAuthserv};
    PreparedRow prepared = rules_->Prepare(facts);
    if (filterState_ != FilterState::Ready || !rules_->WaitsForFilter(prepared))
        return rules_->Decide(prepared, -1);
    // The row holds on to its own rules because prepared.firstMatch is an index into them; after
    // ReplaceRules the same index could name another rule.
    waiting_.insert_or_assign(number, WaitingRow{rules_, std::move(prepared)});
    filter_.Classify(static_cast<quint64>(number), headerLines);
    return {};
}

void TTriageSession::ReplaceRules(TriageRules rules)
{
    rules_ = std::make_shared<const TriageRules>(std::move(rules));
}

void TTriageSession::FillDone()
{
    if (running_ && !waiting_.empty()) filter_.Flush();
}

void TTriageSession::Stop()
{
    if (!waiting_.empty()) filter_.Cancel();
    waiting_.clear();
    running_ = false;
}

void TTriageSession::Scored(const QList<QPair<quint64, float>>& scores)
{
    for (const auto& [id, score] : scores) {
        const auto it = waiting_.find(static_cast<int>(id));
        if (it == waiting_.end()) continue;
        const TriageVerdict verdict = it->second.rules->Decide(it->second.prepared, score);
        // Copied out because erase destroys the entry; erasing before the emit means a slot that
        // calls Stop finds this row already gone.
        const int number = it->first;
        waiting_.erase(it);
        emit Decided(number, verdict);
    }
}

void TTriageSession::Failed(FilterFailure why)
{
    if (!running_) return;
    // What the rules and the server say still holds without the filter.
    std::unordered_map<int, WaitingRow> waited;
    // Emptied before any signal goes out, so a slot that calls Add or Stop cannot disturb the
    // loop.
    waited.swap(waiting_);
    for (const auto& [number, row] : waited) {
        const TriageVerdict verdict = row.rules->Decide(row.prepared, -1);
        if (verdict.fate != TriageFate::Undecided) emit Decided(number, verdict);
    }
    emit FilterFailed(why);
}

}  // namespace ovrilo::triage
