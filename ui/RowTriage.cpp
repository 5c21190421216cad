// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RowTriage.h"

#include <QDir>
#include <QFile>

#include "core/AccountFile.h"
#include "core/Errors.h"
#include "toolkit/ToolkitText.h"
#include "triage/TriageRules.h"
#include "ui/RulesWindow.h"

using ovrilo::TriageCause;
using ovrilo::TriageFate;
using ovrilo::TriageVerdict;
using ovrilo::triage::FilterState;
using ovrilo::triage::Mark;

TRowTriage::TRowTriage(tk::TListView& list, QObject* parent)
    : QObject(parent),
      list_(list),
      filter_(this),
      session_(filter_, this),
      ledger_(ovrilo::triage::TTrainingLedger::DefaultPath())
{
    connect(&session_, &ovrilo::triage::TTriageSession::Decided, this, &TRowTriage::Decided);
    connect(&session_, &ovrilo::triage::TTriageSession::FilterFailed, this, [this] {
        filterFailed_ = true;
        if (OnNotesChanged) OnNotesChanged();
    });
    connect(&filter_, &ovrilo::triage::TBogofilter::Registered, this, &TRowTriage::Registered);
}

ovrilo::triage::TriageRules TRowTriage::ReadRules()
{
    rulesProblem_.clear();
    try {
        return ovrilo::triage::TriageRules::Parse(ReadRulesFile(ovrilo::kRulesFileName));
    } catch (const Exception& e) {
        // Unreadable rules decide nothing; the rows stay as they always were.
        rulesProblem_ = tk::T("分類規則檔無法讀取：%1").arg(QString::fromStdString(e.Message()));
    }
    return ovrilo::triage::TriageRules::Parse({});
}

void TRowTriage::Starting(std::string account, std::string authserv, std::string fallbackCharset)
{
    account_ = std::move(account);
    authserv_ = std::move(authserv);
    fallbackCharset_ = std::move(fallbackCharset);
    filterFailed_ = false;
    registrationFailed_ = false;
    session_.Start({ReadRules(), account_, authserv_, fallbackCharset_});
}

void TRowTriage::RulesChanged()
{
    // The rows listed keep their verdicts: their headers are gone, and a rule that now
    // reads otherwise must not flip a row the user has looked at.
    session_.ReplaceRules(ReadRules());
    if (OnNotesChanged) OnNotesChanged();
}

void TRowTriage::Added(int number, const std::vector<std::string>& header, int64_t size)
{
    const TriageVerdict verdict = session_.Add(number, header, size);
    if (verdict.fate == TriageFate::Undecided || list_.Count() == 0) return;
    list_.SetVerdict(list_.Count() - 1, verdict);
}

void TRowTriage::FillDone()
{
    session_.FillDone();
}

void TRowTriage::Ended()
{
    session_.Stop();
}

void TRowTriage::Decided(int number, const TriageVerdict& verdict)
{
    const int row = list_.RowOfNumber(number);
    if (row >= 0) list_.SetVerdict(row, verdict);
}

QString TRowTriage::Notes() const
{
    QStringList notes;
    if (!rulesProblem_.isEmpty()) notes << rulesProblem_;
    const auto& errors = session_.Rules().Errors();
    if (!errors.empty()) {
        QStringList lines;
        for (size_t i = 0; i < errors.size() && i < 5; ++i)
            lines << QString::number(errors[i].line);
        if (errors.size() > 5) lines << QStringLiteral("...");
        notes
            << tk::T("分類規則第 %1 行未採用，其餘照常適用").arg(lines.join(QStringLiteral(", ")));
    }
    const FilterState filter = session_.Filter();
    if (filter == FilterState::Missing &&
        (session_.Rules().UsesFilter() || QDir(filter_.WordlistDir()).exists()))
        notes << tk::T("學習過濾器 bogofilter 未安裝：只依規則與伺服器的判定分類");
    if (filterFailed_) notes << tk::T("學習過濾器沒有回應：其餘郵件只依規則與伺服器的判定分類");
    if (registrationFailed_) notes << tk::T("學習過濾器未能記下您的標記");
    return notes.join(QLatin1Char('\n'));
}

void TRowTriage::MarkRows(const std::vector<int>& rows, bool junk, const HeaderFetch& fetchHeader)
{
    const Mark to = junk ? Mark::Spam : Mark::Ham;
    TriageVerdict verdict;
    verdict.fate = junk ? TriageFate::Junk : TriageFate::Keep;
    verdict.cause = TriageCause::User;
    // The numbers first: fetching a header waits for the server, and the list may change
    // meanwhile (a session lost ends it).
    std::vector<std::pair<int, std::string>> messages;
    for (int row : rows) {
        if (row < 0 || row >= list_.Count()) continue;
        const ovrilo::RowPayload payload = list_.Payload(row);
        list_.SetCheckedByHand(row, !junk);
        list_.SetVerdict(row, verdict);
        messages.emplace_back(payload.number, std::string(payload.key));
    }
    if (session_.Filter() == FilterState::Missing) return;
    // The first mark starts the user's wordlist; it holds words of the user's mail, so
    // its folder is the owner's alone, as bogofilter makes it.
    const QString wordlists = filter_.WordlistDir();
    if (!QDir(wordlists).exists() && QDir().mkpath(wordlists))
        QFile::setPermissions(wordlists, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const auto& [number, key] : messages) {
        // A registration still under way for the message counts as done: the filter runs
        // them in the order they were asked for.
        Mark from = ledger_.MarkOf(key);
        for (const auto& [id, pending] : registering_)
            if (pending.first == key) from = pending.second;
        if (from == to) continue;
        std::vector<std::string> header;
        if (!fetchHeader || !fetchHeader(number, header)) continue;
        const quint64 id = ++registrationId_;
        registering_[id] = {key, to};
        filter_.Register(id, header, from, to);
    }
}

void TRowTriage::Registered(quint64 id, bool ok)
{
    const auto it = registering_.find(id);
    if (it == registering_.end()) return;
    const auto [key, mark] = it->second;
    registering_.erase(it);
    if (!ok || !ledger_.Set(key, mark)) {
        registrationFailed_ = true;
        if (OnNotesChanged) OnNotesChanged();
    }
}

void TRowTriage::AddSenders(const std::vector<int>& rows, bool friends)
{
    std::vector<std::string> addresses;
    std::vector<std::pair<int, std::string>> rowAddresses;
    for (int row : rows) {
        if (row < 0 || row >= list_.Count()) continue;
        // The sender as the row shows it is the From field decoded: its address is all the
        // rule needs.
        const std::string address = ovrilo::triage::SenderAddressOf(
            {"From:" + list_.SubItemText(row, 0).toUtf8().toStdString()});
        if (address.empty()) continue;
        addresses.push_back(address);
        rowAddresses.emplace_back(row, address);
    }
    if (addresses.empty()) return;
    std::string bytes;
    ovrilo::AccountFileEncoding encoding = ovrilo::AccountFileEncoding::Utf8;
    bool byteOrderMark = false;
    if (ovrilo::AccountFileExists(ovrilo::kRulesFileName)) {
        bytes = ovrilo::ReadWholeFile(ovrilo::kRulesFileName);
        encoding = ovrilo::DetectAccountFileEncoding(bytes);
        byteOrderMark = bytes.starts_with(ovrilo::kUtf8ByteOrderMark);
    }
    const std::string text =
        tk::QFromFile(ovrilo::WithoutByteOrderMark(bytes), encoding).toUtf8().toStdString();
    const std::string changed = ovrilo::triage::WithSenderRules(
        text, friends ? TriageFate::Keep : TriageFate::Junk, addresses);
    // Written back in the encoding it was read in, as the rules window does.
    std::string out = tk::FileBytesStrict(QString::fromUtf8(changed), encoding);
    if (byteOrderMark) out.insert(0, ovrilo::kUtf8ByteOrderMark);
    ovrilo::SaveWholeFile(ovrilo::kRulesFileName, out);
    RulesChanged();

    for (const auto& [row, address] : rowAddresses) {
        TriageVerdict verdict;
        verdict.fate = friends ? TriageFate::Keep : TriageFate::Junk;
        verdict.cause = friends ? TriageCause::Friend : TriageCause::Blocked;
        verdict.what = address;
        list_.SetCheckedByHand(row, friends);
        for (const auto& rule : session_.Rules().Rules()) {
            if (rule.kind == ovrilo::triage::ConditionKind::SenderAddress && rule.text == address &&
                session_.Rules().ScopeOf(rule).empty()) {
                verdict.ruleLine = rule.line;
                break;
            }
        }
        list_.SetVerdict(row, verdict);
    }
}
