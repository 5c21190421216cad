// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SessionReview.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/DeletionRecord.h"
#include "core/DeletionRecordFile.h"
#include "core/HeaderText.h"
#include "core/MessageCopy.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitWindows.h"
#include "ui/FailureReason.h"
#include "ui/FlagGuard.h"
#include "ui/PreviewWindow.h"
#include "ui/RecordWindow.h"

namespace {

// Which account a session belongs to: the same server and login.
std::string AccountOf(const TNMPOP3& pop)
{
    return pop.Host + "\n" + std::to_string(pop.Port) + "\n" + (pop.ImplicitTls ? "tls" : "plain") +
           "\n" + pop.UserID;
}

// Where the deletion record says the session was: the account line's host field.
std::string HostOf(const TNMPOP3& pop)
{
    const bool v6 = pop.Host.find(':') != std::string::npos;
    return (pop.ImplicitTls ? "pop3s://" : "") + (v6 ? "[" + pop.Host + "]" : pop.Host) + ":" +
           std::to_string(pop.Port);
}

// The header's value without the blanks that followed its colon.
std::string Trimmed(std::string_view text)
{
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(" \t") - b + 1));
}

}  // namespace

TSessionView::~TSessionView() = default;

TSessionReview::TSessionReview(TSessionView& view, QObject* parent) : QObject(parent), view_(view)
{
    keepAlive_.setSingleShot(true);
    connect(&keepAlive_, &QTimer::timeout, this, [this] { KeepAlive(); });
}

void TSessionReview::Starting(TNMPOP3& pop, std::string accountName, std::string user,
                              uint64_t keepCopies)
{
    End();
    pop_ = &pop;
    open_ = true;
    quitConfirmed_ = false;
    recorded_ = false;
    account_ = AccountOf(pop);
    accountName_ = std::move(accountName);
    host_ = HostOf(pop);
    user_ = std::move(user);
    deleted_.clear();
    copyFailures_.clear();
    keepCopies_ = keepCopies;
}

void TSessionReview::QuitConfirmed()
{
    quitConfirmed_ = true;
    Record(ovrilo::kConfirmed);
}

void TSessionReview::QuitFailed()
{
    Record(ovrilo::kNotConfirmed);
}

void TSessionReview::RecordUnconfirmed()
{
    if (open_) Record(ovrilo::kNotConfirmed);
}

void TSessionReview::Record(std::string_view status)
{
    if (recorded_ || deleted_.empty()) return;
    recorded_ = true;
    const std::time_t now = std::time(nullptr);
    const int offset = ovrilo::LocalOffsetSeconds(now);
    const std::string& fallback = view_.FallbackCharset();
    const tk::TListView& list = view_.List();
    // In number order, as the mailbox listed them; the delete took them highest first.
    std::vector<const DeletedRow*> rows;
    for (const DeletedRow& row : deleted_) rows.push_back(&row);
    std::sort(rows.begin(), rows.end(),
              [](const DeletedRow* a, const DeletedRow* b) { return a->number < b->number; });
    std::string lines;
    for (const DeletedRow* row : rows) {
        ovrilo::DeletionEntry e;
        e.when = now;
        e.offsetSeconds = offset;
        e.status = status;
        // A row pre-sorting left unticked went by its verdict; one it ticked, or left
        // undecided, the user unticked.
        const ovrilo::TriageVerdict verdict = list.TakenVerdict(row->row);
        e.verdict =
            verdict.fate == ovrilo::TriageFate::Junk || verdict.fate == ovrilo::TriageFate::Unsure
                ? ovrilo::RecordVerdictText(verdict)
                : std::string(ovrilo::kUntickedByHand);
        e.account = accountName_;
        e.host = host_;
        e.user = user_;
        e.number = row->number;
        const ovrilo::RowPayload message = list.TakenPayload(row->row);
        e.size = message.size;
        // The cells are UTF-8 already; the date and the key are the header's bytes.
        e.subject = Trimmed(list.TakenCell(row->row, 0));
        e.from = Trimmed(list.TakenCell(row->row, 1));
        e.date = Trimmed(ovrilo::DecodeHeaderText(message.date, fallback));
        e.messageId = Trimmed(ovrilo::DecodeHeaderText(MessageIdOfKey(message.key), fallback));
        e.copy = row->copy;
        lines += ovrilo::FormatDeletionLine(e);
    }
    try {
        ovrilo::AppendDeletionLines(ovrilo::DeletionRecordFolder(), lines, now,
                                    RecordLimitsSetting());
    } catch (const Exception& e) {
        tk::ShowError(tk::Bytes(QString::fromUtf8(e.Message())));
    }
}

bool TSessionReview::RememberedTick(const std::string& key) const
{
    const TTickMemory::Ticks& ticks = tickMemory_.For(account_);
    const auto it = ticks.find(key);
    return it != ticks.end() && it->second;
}

void TSessionReview::Ready()
{
    active_ = true;
    UpdateItems();
    ScheduleKeepAlive();
}

int TSessionReview::End()
{
    // A session that ends without a confirmed QUIT: whatever it deleted stays on the server.
    const int unconfirmed = open_ && !recorded_ ? static_cast<int>(deleted_.size()) : 0;
    if (open_) Record(ovrilo::kNotConfirmed);
    keepAlive_.stop();
    active_ = false;
    deleted_.clear();
    view_.EnablePreviewItem(false);
    view_.EnableUndoItem(false);
    deferredDelete_ = false;
    deferredEnd_ = false;
    if (preview_) preview_->hide();
    if (!open_) return unconfirmed;
    open_ = false;
    if (quitConfirmed_) {
        // The server carried the session out: the next one starts afresh.
        tickMemory_.Forget(account_);
        return unconfirmed;
    }
    std::vector<std::pair<std::string, bool>> rows;
    for (int i = 0; i < view_.List().Count(); ++i)
        rows.emplace_back(view_.MessageAt(i).Key, view_.List().Checked(i));
    tickMemory_.Remember(account_, rows);
    return unconfirmed;
}

void TSessionReview::DeleteStarting()
{
    copyFailures_.clear();
}

bool TSessionReview::CopyBeforeDelete(int number, qint64 size, std::string& copy)
{
    copy.clear();
    if (keepCopies_ == 0) return true;
    if (size < 0 || static_cast<uint64_t>(size) > keepCopies_) {
        copy = ovrilo::kNotCopiedLarger;
        return true;
    }
    // LIST's size may count line ends as the server stores them: room for a message a
    // little longer than it said, and no more.
    const uint64_t bound = keepCopies_ + keepCopies_ / 4 + 65536;
    std::string message;
    try {
        if (!pop_->GetMessage(number, static_cast<size_t>(bound), message)) {
            CopyFailed(number, "another command was waiting for the server");
            return false;
        }
        copy = ovrilo::DeliverToMaildir(ovrilo::CopiesMaildir(accountName_), message);
        return true;
    } catch (const EPop3Refusal& e) {
        CopyFailed(number, e.Reason());
    } catch (const EFCreateError& e) {
        CopyFailed(number, e.Message());
    } catch (const EWriteError& e) {
        CopyFailed(number, e.Message());
    } catch (...) {
        // The session is lost (or the user ended it): nothing more is deleted, and the
        // failure goes on to the caller as any command's does.
        CopyFailed(number, FailureReason(std::current_exception()));
        throw;
    }
    return false;
}

void TSessionReview::CopyFailed(int number, const std::string& reason)
{
    // A few lines name the messages; the rest are counted.
    constexpr size_t kShown = 10;
    if (copyFailures_.size() < kShown)
        copyFailures_.push_back(tk::T("第%1封郵件未刪除：刪除前無法保存副本（%2）")
                                    .arg(number)
                                    .arg(QString::fromUtf8(reason)));
    else
        copyFailures_.push_back({});
    QString text;
    for (size_t k = 0; k < copyFailures_.size() && k < kShown; ++k)
        text += (k > 0 ? QStringLiteral("\n") : QString()) + copyFailures_[k];
    if (copyFailures_.size() > kShown)
        text +=
            u'\n' + tk::T("另有%1封郵件因無法保存副本而未刪除").arg(copyFailures_.size() - kShown);
    view_.SetConnectionToolTip(text);
}

void TSessionReview::Deleted(int number, tk::TListView::TakenRow row, std::string copy)
{
    deleted_.push_back({number, std::move(row), std::move(copy)});
    view_.EnableUndoItem(active_);
}

void TSessionReview::UpdateItems()
{
    const tk::TListView& list = view_.List();
    view_.EnablePreviewItem(active_ && (list.CurrentRow() >= 0 || !list.SelectedRows().empty()));
}

void TSessionReview::Preview()
{
    // The row with the focus frame, as for every key on the list; else the first
    // selected one.
    int row = view_.List().CurrentRow();
    if (row < 0) {
        const std::vector<int> rows = view_.List().SelectedRows();
        if (rows.empty()) return;
        row = rows.front();
    }
    const TMessageRow data = view_.MessageAt(row);
    FetchPreview(data.Number, data.Size, kPreviewLines);
}

void TSessionReview::FetchPreview(int number, qint64 size, int lines)
{
    // One command at a time: asked while another waits, the preview is not sent.
    if (!pop_ || view_.MailboxCommandRunning() || waiting_ || pop_->Busy()) return;
    if (!preview_) {
        preview_ = new TPreviewWindow(view_.ViewWindow());
        tk::PlaceBeside(preview_, view_.ViewWindow(), &view_.List());
        preview_->OnMoreRequested = [this] {
            tk::Guard([this] {
                FetchPreview(previewNumber_, previewSize_,
                             std::min(2 * previewLines_, kMaxPreviewLines));
            });
        };
    }
    preview_->SetFallbackCharset(view_.FallbackCharset());
    bool fetched = false;
    TNMPOP3::TPreviewText text;
    {
        FlagGuard running(waiting_);
        QPointer<TSessionReview> self(this);
        try {
            fetched = pop_->GetPreview(number, lines, text);
        } catch (...) {
            if (!self) throw;
            preview_->ShowFailure(
                number, QByteArray::fromStdString(FailureReason(std::current_exception())));
            preview_->show();
            preview_->raise();
        }
    }
    if (fetched) {
        previewNumber_ = number;
        previewSize_ = size;
        previewLines_ = lines;
        preview_->ShowMessage(number, size, QByteArray::fromStdString(text.Message),
                              text.CutByLineLimit, text.CutByLineLimit && lines < kMaxPreviewLines);
        preview_->show();
        preview_->raise();
    }
    RunDeferred();
}

bool TSessionReview::FetchHeader(int number, std::vector<std::string>& lines)
{
    if (!pop_ || view_.MailboxCommandRunning() || waiting_ || pop_->Busy()) return false;
    bool fetched = false;
    TNMPOP3::TPreviewText text;
    {
        FlagGuard running(waiting_);
        QPointer<TSessionReview> self(this);
        try {
            fetched = pop_->GetPreview(number, 0, text);
        } catch (...) {
            if (!self) throw;
            view_.ShowConnectionDetails(FailureReason(std::current_exception()));
        }
    }
    RunDeferred();
    if (!fetched) return false;
    lines.clear();
    std::string_view rest = text.Message;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        // Kept as the fill keeps them: dot-stuffed again.
        // Appended, not added: GCC 12 at -O2 warns of a bogus overlap in "." + string.
        std::string stored;
        if (line.front() == '.') stored.push_back('.');
        stored.append(line);
        lines.push_back(std::move(stored));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    lines.emplace_back(".");
    return true;
}

int TSessionReview::RowIndexFor(int number) const
{
    return view_.List().PlaceOfNumber(number);
}

void TSessionReview::Undo()
{
    if (!pop_ || view_.MailboxCommandRunning() || waiting_ || deleted_.empty()) return;
    bool reset = false;
    {
        // Whichever way the RSET ends, a command asked for meanwhile runs afterwards.
        struct Deferred {
            TSessionReview* review;
            ~Deferred() { review->RunDeferred(); }
        } deferred{this};
        FlagGuard running(waiting_);
        // A negative reply leaves with the server's line, for the error box; nothing
        // changes then.
        reset = pop_->Reset();
    }
    if (!reset) return;
    std::sort(deleted_.begin(), deleted_.end(),
              [](const DeletedRow& a, const DeletedRow& b) { return a.number < b.number; });
    for (const DeletedRow& row : deleted_) view_.List().PutRow(RowIndexFor(row.number), row.row);
    deleted_.clear();
    view_.EnableUndoItem(false);
    // Rows back in a list that had none: the keys act on the first, as after a fill.
    if (view_.List().CurrentRow() < 0) view_.List().SelectOnly(0);
    view_.ShowMessageCount();
}

void TSessionReview::RunDeferred()
{
    if (waiting_) return;
    const bool remove = std::exchange(deferredDelete_, false);
    const bool end = std::exchange(deferredEnd_, false);
    if (!remove && !end) return;
    // Outside the handler that ran the command: its wait is over and nothing is nested.
    // In the order the user would have had them run: the delete, then the end.
    QTimer::singleShot(0, this, [this, remove, end] {
        if (remove) tk::Guard([this] { view_.ClickDelete(); });
        if (end) tk::Guard([this] { view_.ClickEnd(); });
    });
}

void TSessionReview::ScheduleKeepAlive()
{
    if (!active_ || !pop_) return;
    const qint64 left = KeepAliveMs - pop_->SilentMs();
    keepAlive_.start(static_cast<int>(std::clamp<qint64>(left, 0, KeepAliveMs)));
}

void TSessionReview::KeepAlive()
{
    if (!active_ || !pop_ || !pop_->Connected()) return;  // a lost session stays quiet
    if (view_.MailboxCommandRunning() || waiting_ || pop_->Busy()) {
        // The silence starts when that command ends; look again in a while, not at once.
        keepAlive_.start(KeepAliveMs);
        return;
    }
    if (pop_->SilentMs() < KeepAliveMs) {
        ScheduleKeepAlive();
        return;
    }
    {
        FlagGuard running(waiting_);
        QPointer<TSessionReview> self(this);
        try {
            pop_->Noop();
        } catch (...) {
            if (!self) return;
            // The look stays; the next command reports a lost session as it always does.
            view_.ShowConnectionDetails(FailureReason(std::current_exception()));
        }
    }
    ScheduleKeepAlive();
    RunDeferred();
}
