// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "core/AccountFile.h"
#include "core/AccountLine.h"
#include "core/DeletionRecordFile.h"
#include "core/FallbackCharset.h"
#include "core/HeaderText.h"
#include "core/IntText.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitText.h"
#include "toolkit/ToolkitWindows.h"
#include "ui/AppInfo.h"
#include "ui/FailureReason.h"
#include "ui/FlagGuard.h"
#include "ui/RecordWindow.h"
#include "ui/RowTriage.h"
#include "ui/RulesWindow.h"
#include "ui/SessionReview.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/VerdictText.h"

TForm1* Form1 = nullptr;

using tk::B5;

namespace {

std::string CountText(int n)
{
    return B5("目前共有%1封郵件", std::to_string(n));
}

std::string LocaleCharset()
{
    return std::string(ovrilo::FallbackCharsetFor(ovrilo::CharsetLocaleOfProcess()));
}

// The charset= of the account the connect dialog logs in with, else the locale's. The
// dialog refused the line before connecting when the option named no charset.
std::string SessionCharset()
{
    const int i = Form2->SelectedIndex();
    if (i >= 0 && i < Form2->li2.Count()) {
        const ovrilo::AccountLine account = ovrilo::ParseAccountLine(Form2->li2[i]);
        if (account.problem.empty() && !account.options.charset.empty())
            return account.options.charset;
    }
    return LocaleCharset();
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    // The process-wide reference is valid while the window is being built, so that its
    // creation handler can reach the window through it.
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(tk::kTitle));
    setBackgroundRole(QPalette::Button);
    review_ = new TSessionReview(*this, this);
    fallbackCharset_ = LocaleCharset();

    tb1 = menuBar();
    tb1->setObjectName(QStringLiteral("tb1"));
    f0 = tb1->addMenu(tk::T("檔案(&F)"));
    f0->setObjectName(QStringLiteral("f0"));
    f1 = new tk::TMenuItem(B5("帳號管理(&1)"), this);
    f1->setObjectName(QStringLiteral("f1"));
    f0->addAction(f1);
    f3 = new tk::TMenuItem(B5("刪除紀錄(&H)"), this);
    f3->setObjectName(QStringLiteral("f3"));
    f3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    f0->addAction(f3);
    f4 = new tk::TMenuItem(B5("分類規則(&R)"), this);
    f4->setObjectName(QStringLiteral("f4"));
    f0->addAction(f4);
    N1 = f0->addSeparator();
    f2 = new tk::TMenuItem(B5("結束程式(&2)"), this);
    f2->setObjectName(QStringLiteral("f2"));
    f0->addAction(f2);

    l0 = tb1->addMenu(tk::T("郵件(&L)"));
    l0->setObjectName(QStringLiteral("l0"));
    l1 = new tk::TMenuItem(B5("連上主機(&1)"), this);
    l1->setObjectName(QStringLiteral("l1"));
    l2 = new tk::TMenuItem(B5("刪除未勾選之郵件(&2)"), this);
    l2->setObjectName(QStringLiteral("l2"));
    l3 = new tk::TMenuItem(B5("結束連線(&3)"), this);
    l3->setObjectName(QStringLiteral("l3"));
    l0->addAction(l1);
    l0->addAction(l2);
    l0->addAction(l3);
    l2->setEnabled(false);
    l3->setEnabled(false);
    N2 = l0->addSeparator();
    l4 = new tk::TMenuItem(B5("預覽郵件(&4)"), this);
    l4->setObjectName(QStringLiteral("l4"));
    l5 = new tk::TMenuItem(B5("復原刪除(&5)"), this);
    l5->setObjectName(QStringLiteral("l5"));
    l0->addAction(l4);
    l0->addAction(l5);
    l4->setEnabled(false);
    l5->setEnabled(false);
    l0->addSeparator();
    l6 = new tk::TMenuItem(B5("標為垃圾郵件(&J)"), this);
    l6->setObjectName(QStringLiteral("l6"));
    l6->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    l7 = new tk::TMenuItem(B5("標為非垃圾郵件(&K)"), this);
    l7->setObjectName(QStringLiteral("l7"));
    l7->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
    l8 = new tk::TMenuItem(B5("寄件人加入好友(&F)"), this);
    l8->setObjectName(QStringLiteral("l8"));
    l9 = new tk::TMenuItem(B5("封鎖寄件人(&B)"), this);
    l9->setObjectName(QStringLiteral("l9"));
    for (tk::TMenuItem* item : {l6, l7, l8, l9}) {
        l0->addAction(item);
        item->setEnabled(false);
    }

    a0 = tb1->addMenu(tk::T("關於(&A)"));
    a0->setObjectName(QStringLiteral("a0"));
    a1 = new tk::TMenuItem(B5("關於作者(&1)"), this);
    a1->setObjectName(QStringLiteral("a1"));
    a0->addAction(a1);

    f1->OnClick = [this] { f1Click(); };
    f2->OnClick = [this] { f2Click(); };
    f3->OnClick = [this] { f3Click(); };
    l1->OnClick = [this] { l1Click(); };
    l2->OnClick = [this] { l2Click(); };
    l3->OnClick = [this] { l3Click(); };
    a1->OnClick = [this] { a1Click(); };
    l4->OnClick = [this] { l4Click(); };
    l5->OnClick = [this] { l5Click(); };
    f4->OnClick = [this] { f4Click(); };
    l6->OnClick = [this] { l6Click(); };
    l7->OnClick = [this] { l7Click(); };
    l8->OnClick = [this] { l8Click(); };
    l9->OnClick = [this] { l9Click(); };

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);
    client_->installEventFilter(this);

    li1 = new tk::TListView(client_);
    li1->setObjectName(QStringLiteral("li1"));
    li1->setColumnCount(3);
    li1->setHeaderLabels({tk::T("主旨"), tk::T("寄件人"), tk::T("編號")});
    li1->setColumnWidth(0, 250);
    li1->setColumnWidth(1, 200);
    li1->setColumnWidth(2, 50);
    li1->OnKeyDown = [this](uint16_t& key, Qt::KeyboardModifiers shift) { li1KeyDown(key, shift); };
    li1->ToolTipOf = [this](int row) {
        const ovrilo::RowPayload message = li1->Payload(row);
        QString tip =
            MessageToolTip(message.size, message.date, li1->SubItemText(row, 0), fallbackCharset_);
        const QString verdict = VerdictText(li1->Verdict(row));
        if (!verdict.isEmpty()) tip += QLatin1Char('\n') + verdict;
        return tip;
    };
    // A screen reader says the verdict with the subject, and again as the row's description.
    li1->AccessibleTextOf = [this](int row, int column) {
        const QString cell =
            column == 0 ? li1->CaptionText(row) : li1->SubItemText(row, column - 1);
        if (column != 0) return cell;
        return FateText(li1->Verdict(row).fate) + QStringLiteral(": ") + cell;
    };
    li1->AccessibleDescriptionOf = [this](int row, int) { return VerdictText(li1->Verdict(row)); };
    triage_ = new TRowTriage(*li1, this);
    triage_->OnNotesChanged = [this] { ShowDetailsAndNotes(); };
    connect(li1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        review_->UpdateItems();
        UpdateTriageItems();
    });
    connect(li1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        review_->UpdateItems();
        UpdateTriageItems();
    });
    connect(li1, &QAbstractItemView::doubleClicked, this,
            [this] { tk::Guard([this] { li1DblClick(); }); });

    tb2 = new tk::TStatusBar(this);
    tb2->setObjectName(QStringLiteral("tb2"));
    tb2->setFixedHeight(25);
    setStatusBar(tb2);
    tb2->SetPanelText(0, CountText(0));
    tb2->SetPanelText(1, B5("尚未連線"));

    resize(kClientWidth, kClientHeight + tb1->sizeHint().height());
    tk::CentreOnScreen(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // The list is anchored to all four edges of the client area; the column rule runs
    // once it has its new size.
    if (watched == client_ && event->type() == QEvent::Resize) {
        li1->setGeometry(0, 0, client_->width() - 1, client_->height());
        tk::Guard([this] { FormResize(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormResize()
{
    const int32_t w = li1->width();
    li1->setColumnWidth(0, (w * 5) / 10);
    li1->setColumnWidth(1, (w * 4) / 10);
    li1->setColumnWidth(2, w / 15);
}

void TForm1::f2Click()
{
    if (!Form2->pop3->Connected()) {
        review_->RecordUnconfirmed();
        tk::Halt();
    } else
        tk::ShowMessage(B5("請先結束主機連線!"));
}

void TForm1::f3Click()
{
    if (!recordWindow_) {
        recordWindow_ = new TRecordWindow(this);
        tk::PlaceBeside(recordWindow_, this, li1);
    }
    recordWindow_->Open(ovrilo::DeletionRecordPath());
}

void TForm1::a1Click()
{
    tk::ShowMessage(AboutText());
}

void TForm1::l1Click()
{
    Form2->show();
    setEnabled(false);
    tk::SetFocus(Form2);
}

void TForm1::f1Click()
{
    setEnabled(false);
    Form3->show();
    tk::SetFocus(Form3);
    Form3->m1->LoadFromFile(ovrilo::kAccountFileName);
}

void TForm1::FormCloseQuery(bool& canClose)
{
    if (Form2->pop3->Connected()) {
        tk::ShowMessage(B5("請先結束主機連線!"));
        canClose = false;
        return;
    }
    // A login still under way is given up, so that nothing waits for a server after the
    // window is gone.
    if (Form2->Attempting()) Form2->CancelAttempt();
    review_->RecordUnconfirmed();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    tk::CloseQuery(event, [this](bool& canClose) { FormCloseQuery(canClose); });
}

void TForm1::li1KeyDown(uint16_t& key, Qt::KeyboardModifiers)
{
    if (key == tk::kVkReturn) l1->Click();
    if (key == tk::kVkDelete) l2->Click();
    if (key == tk::kVkEscape) l3->Click();
    if (key == tk::kVkF3) l4->Click();
}

void TForm1::l2Click()
{
    // While either mailbox command waits for the server, a second delete is ignored: the
    // rows and the session must not be walked by two loops at once.
    if (commandRunning_) return;
    // A preview, RSET or NOOP waits for its reply: a DELE now would be refused, and the
    // row would go without its message. The delete runs once that reply is in.
    if (review_->Waiting()) {
        review_->DeferDelete();
        return;
    }
    tk::TBusyCursor busy;
    RunMailboxCommand(
        [this] {
            review_->DeleteStarting();
            const int n = li1->Count();
            for (int i = n - 1; i >= 0; --i) {
                if (li1->Checked(i)) continue;
                const int number = NumberOf(i);
                // keep-copies: a message whose copy failed is not deleted; its row stays.
                std::string copy;
                if (!review_->CopyBeforeDelete(number, li1->Payload(i).size, copy)) continue;
                Form2->pop3->DeleteMailMessage(number);
                review_->Deleted(number, li1->TakeRow(i), std::move(copy));
            }
            ShowMessageCount();
        },
        // The session was dropped without QUIT, so the server deletes nothing of it.
        [this] { EndConnection(); });
}

void TForm1::l3Click()
{
    if (commandRunning_) {
        // End connection while a command waits for the server: drop the session without
        // QUIT. No deletion of this session is carried out, and nothing waits any more.
        abortRequested_ = true;
        Form2->pop3->Abort();
        return;
    }
    // The QUIT waits until the reply a preview, RSET or NOOP waits for is in.
    if (review_->Waiting()) {
        review_->DeferEnd();
        return;
    }
    RunMailboxCommand(
        [this] {
            try {
                tk::TBusyCursor busy;
                QuitSession();
            } catch (const EAbortError&) {
                throw;
            } catch (...) {
                // Refused, or the connection lost before the answer: the box says why, as
                // ever, and the connected look stays until the user ends the connection
                // again.
                ShowUnconfirmedDeletions(std::current_exception());
                throw;
            }
            EndConnection();
        },
        [this] { EndConnection(); });
}

void TForm1::RunMailboxCommand(const std::function<void()>& command,
                               const std::function<void()>& endedByUser)
{
    FlagGuard running(commandRunning_);
    abortRequested_ = false;
    try {
        command();
    } catch (const EAbortError&) {
        if (!abortRequested_) {
            ShowTimeOut();
            throw;
        }
        // The user ended the connection while the command waited (l3Click).
        endedByUser();
    }
}

void TForm1::ShowTimeOut()
{
    // The connected look stays until the user ends the connection (the session is gone
    // already); the panel's tooltip says why the command failed.
    if (Form2->pop3->TimedOut()) tb2->Panel(1)->setToolTip(tk::Q(TForm2::TimedOutReason()));
}

void TForm1::ShowUnconfirmedDeletions(std::exception_ptr failure)
{
    const int marked = review_->DeletedCount();
    if (marked == 0) return;
    // RFC 1939, 6: only a QUIT the server takes ends the session in its UPDATE state,
    // where deletions are carried out; a server that refuses QUIT says that some were not.
    const bool refused = FailureAs<EPop3Refusal>(failure).has_value();
    const std::string count = std::to_string(marked);
    const std::string note =
        refused ? B5("伺服器未確認刪除：依 RFC 1939，標記刪除的%1封郵件未刪除或未全部刪除。", count)
                : B5("伺服器未確認刪除：依 RFC 1939，標記刪除的%1封郵件並未刪除。", count);
    unconfirmedNote_ = FailureReason(failure) + "\n" + note;
    tb2->Panel(1)->setToolTip(tk::Q(unconfirmedNote_));
}

void TForm1::EndConnection()
{
    Form2->setEnabled(true);
    Form2->close();
    ShowDisconnectedLook();
}

void TForm1::ShowDisconnectedLook()
{
    // Deletions of a session the server ended without QUIT were not carried out: said
    // where a refused QUIT says it, unless that said it already.
    const int unconfirmed = review_->End();
    if (unconfirmed > 0 && unconfirmedNote_.empty())
        unconfirmedNote_ = B5("伺服器未確認刪除：依 RFC 1939，標記刪除的%1封郵件並未刪除。",
                              std::to_string(unconfirmed));
    triage_->Ended();
    listed_ = false;
    li1->ClearRows();
    l1->setEnabled(true);
    l2->setEnabled(false);
    l3->setEnabled(false);
    tb2->SetPanelText(1, B5("尚未連線"));
    details_ = tk::Q(unconfirmedNote_);
    ShowDetailsAndNotes();
    tb2->SetPanelText(0, CountText(0));
    UpdateTriageItems();
}

void TForm1::ShowConnectionState(const QString& text)
{
    tb2->Panel(1)->setText(text);
}

void TForm1::ShowConnectionDetails(const std::string& details)
{
    details_ = tk::Q(details);
    ShowDetailsAndNotes();
}

void TForm1::ShowDetailsAndNotes()
{
    const QString notes = listed_ ? triage_->Notes() : QString();
    if (notes.isEmpty())
        tb2->Panel(1)->setToolTip(details_);
    else if (details_.isEmpty())
        tb2->Panel(1)->setToolTip(notes);
    else
        tb2->Panel(1)->setToolTip(details_ + QLatin1Char('\n') + notes);
}

void TForm1::ShowSessionOpen(const QString& state, const std::string& details, int count)
{
    ShowConnectionState(state);
    ShowConnectionDetails(details);
    tb2->SetPanelText(0, CountText(count));
    l1->setEnabled(false);
    l2->setEnabled(true);
    l3->setEnabled(true);
    SessionReady();
}

// ---------------------------------------------------------------------------------------
// A session's rows, and the review of a session (ui/SessionReview), around the fill.

void TForm1::QuitSession()
{
    const bool open = Form2->pop3->Connected();
    if (open) quitConfirmed_ = false;
    try {
        Form2->pop3->Disconnect();
    } catch (...) {
        if (open) review_->QuitFailed();
        throw;
    }
    // Disconnect returns normally only when the server answered the QUIT positively.
    if (open) {
        quitConfirmed_ = true;
        unconfirmedNote_.clear();
        review_->QuitConfirmed();
    }
}

void TForm1::SessionStarting()
{
    unconfirmedNote_.clear();
    fallbackCharset_ = SessionCharset();
    const int i = Form2->SelectedIndex();
    std::string name;
    std::string authserv;
    uint64_t keepCopies = 0;
    if (i >= 0 && i < Form2->li2.Count()) {
        name = Form2->li2.Shown(GetAccountField(i, 0)).toUtf8().toStdString();
        // The connect dialog refused a line whose options have a problem before connecting.
        const ovrilo::AccountLine account = ovrilo::ParseAccountLine(Form2->li2[i]);
        if (account.problem.empty()) {
            authserv = account.options.authserv;
            keepCopies = account.options.keepCopies;
        }
    }
    triage_->Starting(name, authserv, fallbackCharset_);
    // The login as the deletion record names it: the account file's bytes as UTF-8.
    std::string user = Form2->li2.Shown(Form2->pop3->UserID).toUtf8().toStdString();
    review_->Starting(*Form2->pop3, std::move(name), std::move(user), keepCopies);
}

void TForm1::AddMessageRow(int number, const TSummary& summary)
{
    const TMessageRow row = MessageRowOf(number, summary);
    const std::string subject = ovrilo::DecodeHeaderText(summary.Subject, fallbackCharset_);
    const std::string sender = ovrilo::DecodeHeaderText(summary.From, fallbackCharset_);
    const std::string shownNumber = std::to_string(number);
    // A session lost without QUIT left its ticks: the message comes back as it was. The
    // rest of the row's message goes with the row, unseen.
    li1->AddUtf8Row({subject, sender, shownNumber}, review_->RememberedTick(row.Key),
                    {row.Number, row.Size, row.Date, row.Key});
    triage_->Added(number, summary.Header, row.Size);
}

int TForm1::NumberOf(int row) const
{
    return ovrilo::StrToInt(li1->SubItem(row, 1));
}

TMessageRow TForm1::MessageAt(int row) const
{
    const ovrilo::RowPayload message = li1->Payload(row);
    return {NumberOf(row), message.size, std::string(message.date), std::string(message.key)};
}

void TForm1::SessionReady()
{
    // The keys act on the first row at once, as they would after a click on it.
    if (li1->Count() > 0) li1->SelectOnly(0);
    review_->Ready();
    triage_->FillDone();
    listed_ = true;
    ShowDetailsAndNotes();
    UpdateTriageItems();
}

void TForm1::SetConnectionToolTip(const QString& text)
{
    tb2->Panel(1)->setToolTip(text);
}

void TForm1::EnablePreviewItem(bool enabled)
{
    l4->setEnabled(enabled);
}

void TForm1::EnableUndoItem(bool enabled)
{
    l5->setEnabled(enabled);
}

void TForm1::ClickDelete()
{
    l2->Click();
}

void TForm1::ClickEnd()
{
    l3->Click();
}

TPreviewWindow* TForm1::PreviewWindow() const
{
    return review_->PreviewWindow();
}

void TForm1::ShowMessageCount()
{
    tb2->SetPanelText(0, CountText(li1->Count()));
}

void TForm1::li1DblClick()
{
    l4->Click();
}

void TForm1::l4Click()
{
    review_->Preview();
}

void TForm1::l5Click()
{
    review_->Undo();
}

// ---------------------------------------------------------------------------------------
// Pre-sorting: the rules window, and the user's marks on rows.

void TForm1::f4Click()
{
    if (!rulesWindow_) {
        rulesWindow_ = new TRulesWindow(this);
        tk::PlaceBeside(rulesWindow_, this, li1);
        rulesWindow_->OnSaved = [this] { triage_->RulesChanged(); };
    }
    rulesWindow_->Open();
}

std::vector<int> TForm1::RowsToActOn() const
{
    std::vector<int> rows = li1->SelectedRows();
    if (rows.empty() && li1->CurrentRow() >= 0) rows.push_back(li1->CurrentRow());
    return rows;
}

void TForm1::UpdateTriageItems()
{
    const bool rows = listed_ && !commandRunning_ && !RowsToActOn().empty();
    for (tk::TMenuItem* item : {l6, l7, l8, l9}) item->setEnabled(rows);
}

void TForm1::l6Click()
{
    triage_->MarkRows(RowsToActOn(), true, [this](int number, std::vector<std::string>& header) {
        return review_->FetchHeader(number, header);
    });
}

void TForm1::l7Click()
{
    triage_->MarkRows(RowsToActOn(), false, [this](int number, std::vector<std::string>& header) {
        return review_->FetchHeader(number, header);
    });
}

void TForm1::l8Click()
{
    triage_->AddSenders(RowsToActOn(), true);
}

void TForm1::l9Click()
{
    triage_->AddSenders(RowsToActOn(), false);
}
