// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/AccountFile.h"
#include "core/HeaderText.h"
#include "core/IntText.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitText.h"
#include "toolkit/ToolkitWindows.h"
#include "ui/AppInfo.h"
#include "ui/FailureReason.h"
#include "ui/FlagGuard.h"
#include "ui/PreviewWindow.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

TForm1* Form1 = nullptr;

using tk::B5;

namespace {

// Sets a flag for the lifetime of one command, on every way out.

// Where a message row keeps the parts of its message that it does not show.
constexpr int kDateText = 0;
constexpr int kKeyText = 1;

std::string CountText(int n)
{
    return B5("目前共有%1封郵件", std::to_string(n));
}

// Which account a session belongs to: the same server and login.
std::string AccountOf(const TNMPOP3& pop)
{
    return pop.Host + "\n" + std::to_string(pop.Port) + "\n" + (pop.ImplicitTls ? "tls" : "plain") +
           "\n" + pop.UserID;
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

    tb1 = menuBar();
    tb1->setObjectName(QStringLiteral("tb1"));
    f0 = tb1->addMenu(tk::Q(B5("檔案(&F)")));
    f0->setObjectName(QStringLiteral("f0"));
    f1 = new tk::TMenuItem(B5("帳號管理(&1)"), this);
    f1->setObjectName(QStringLiteral("f1"));
    f0->addAction(f1);
    N1 = f0->addSeparator();
    f2 = new tk::TMenuItem(B5("結束程式(&2)"), this);
    f2->setObjectName(QStringLiteral("f2"));
    f0->addAction(f2);

    l0 = tb1->addMenu(tk::Q(B5("郵件(&L)")));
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

    a0 = tb1->addMenu(tk::Q(B5("關於(&A)")));
    a0->setObjectName(QStringLiteral("a0"));
    a1 = new tk::TMenuItem(B5("關於作者(&1)"), this);
    a1->setObjectName(QStringLiteral("a1"));
    a0->addAction(a1);

    f1->OnClick = [this] { f1Click(); };
    f2->OnClick = [this] { f2Click(); };
    l1->OnClick = [this] { l1Click(); };
    l2->OnClick = [this] { l2Click(); };
    l3->OnClick = [this] { l3Click(); };
    a1->OnClick = [this] { a1Click(); };
    l4->OnClick = [this] { l4Click(); };
    l5->OnClick = [this] { l5Click(); };

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);
    client_->installEventFilter(this);

    li1 = new tk::TListView(client_);
    li1->setObjectName(QStringLiteral("li1"));
    li1->setColumnCount(3);
    li1->setHeaderLabels({tk::Q(B5("主旨")), tk::Q(B5("寄件人")), tk::Q(B5("編號"))});
    li1->setColumnWidth(0, 250);
    li1->setColumnWidth(1, 200);
    li1->setColumnWidth(2, 50);
    li1->OnKeyDown = [this](uint16_t& key, Qt::KeyboardModifiers shift) { li1KeyDown(key, shift); };
    li1->ToolTipOf = [this](int row) {
        return MessageToolTip(li1->RowValue(row), li1->HiddenText(row, kDateText),
                              li1->SubItemText(row, 0));
    };
    connect(li1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateReviewItems(); });
    connect(li1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateReviewItems(); });
    connect(li1, &QAbstractItemView::doubleClicked, this,
            [this] { tk::Guard([this] { li1DblClick(); }); });

    keepAlive_.setSingleShot(true);
    connect(&keepAlive_, &QTimer::timeout, this, [this] { KeepAlive(); });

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
    if (!Form2->pop3->Connected())
        tk::Halt();
    else
        tk::ShowMessage(B5("請先結束主機連線!"));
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
    if (reviewRunning_) {
        deferredDelete_ = true;
        return;
    }
    FlagGuard running(commandRunning_);
    abortRequested_ = false;
    tk::TBusyCursor busy;
    try {
        const int n = li1->Count();
        for (int i = n - 1; i >= 0; --i) {
            if (li1->Checked(i)) continue;
            const int number = NumberOf(i);
            Form2->pop3->DeleteMailMessage(number);
            deleted_.push_back({number, li1->TakeRow(i)});
            l5->setEnabled(connectedLook_);
        }
    } catch (const EAbortError&) {
        if (!abortRequested_) {
            ShowTimeOut();
            throw;
        }
        // The user ended the connection while a delete waited: the session was dropped
        // without QUIT, so the server deletes nothing of it.
        EndConnection();
        return;
    }
    tb2->SetPanelText(0, CountText(li1->Count()));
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
    if (reviewRunning_) {
        deferredEnd_ = true;
        return;
    }
    FlagGuard running(commandRunning_);
    abortRequested_ = false;
    try {
        tk::TBusyCursor busy;
        QuitSession();
    } catch (const EAbortError&) {
        if (!abortRequested_) {
            ShowTimeOut();
            throw;
        }
    }
    EndConnection();
}

void TForm1::ShowTimeOut()
{
    // The connected look stays until the user ends the connection (the session is gone
    // already); the panel's tooltip says why the command failed.
    if (Form2->pop3->TimedOut()) tb2->Panel(1)->setToolTip(tk::Q(TForm2::TimedOutReason()));
}

void TForm1::EndConnection()
{
    Form2->setEnabled(true);
    Form2->close();
    ShowDisconnectedLook();
}

void TForm1::ShowDisconnectedLook()
{
    EndSession();
    li1->ClearRows();
    l1->setEnabled(true);
    l2->setEnabled(false);
    l3->setEnabled(false);
    tb2->SetPanelText(1, B5("尚未連線"));
    tb2->Panel(1)->setToolTip(QString());
    tb2->SetPanelText(0, CountText(0));
}

void TForm1::ShowConnectionState(const std::string& text)
{
    tb2->SetPanelText(1, text);
}

void TForm1::ShowConnectionDetails(const std::string& details)
{
    tb2->Panel(1)->setToolTip(tk::Q(details));
}

void TForm1::ShowSessionOpen(const std::string& state, const std::string& details, int count)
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
// Reviewing a session: preview, undo, keep-alive, and the ticks of a lost session.

void TForm1::QuitSession()
{
    const bool open = Form2->pop3->Connected();
    Form2->pop3->Disconnect();
    // Disconnect returns normally only when the server answered the QUIT positively.
    if (open) quitConfirmed_ = true;
}

void TForm1::SessionStarting()
{
    // Rows still listed belong to a session that is over.
    EndSession();
    sessionOpen_ = true;
    quitConfirmed_ = false;
    account_ = AccountOf(*Form2->pop3);
    deleted_.clear();
}

void TForm1::AddMessageRow(int number, const TSummary& summary)
{
    const TMessageRow row = MessageRowOf(number, summary);
    // A session lost without QUIT left its ticks: the message comes back as it was.
    const TTickMemory::Ticks& ticks = tickMemory_.For(account_);
    const auto it = ticks.find(row.Key);
    const std::string subject = DecodeHeaderText(summary.Subject);
    const std::string sender = DecodeHeaderText(summary.From);
    const std::string shownNumber = std::to_string(number);
    // The rest of the row's message, as hidden texts in the order of kDateText and
    // kKeyText, and the size as the row's value.
    li1->AddUtf8Row({subject, sender, shownNumber}, it != ticks.end() && it->second,
                    {row.Date, row.Key}, row.Size);
}

int TForm1::NumberOf(int row) const
{
    return ovrilo::StrToInt(li1->SubItem(row, 1));
}

TMessageRow TForm1::MessageAt(int row) const
{
    return {NumberOf(row), li1->RowValue(row), li1->HiddenText(row, kDateText),
            li1->HiddenText(row, kKeyText)};
}

void TForm1::SessionReady()
{
    // The keys act on the first row at once, as they would after a click on it.
    if (li1->Count() > 0) li1->SelectOnly(0);
    connectedLook_ = true;
    UpdateReviewItems();
    ScheduleKeepAlive();
}

void TForm1::EndSession()
{
    keepAlive_.stop();
    connectedLook_ = false;
    deleted_.clear();
    l4->setEnabled(false);
    l5->setEnabled(false);
    deferredDelete_ = false;
    deferredEnd_ = false;
    if (preview_) preview_->hide();
    if (!sessionOpen_) return;
    sessionOpen_ = false;
    if (quitConfirmed_) {
        // The server carried the session out: the next one starts afresh.
        tickMemory_.Forget(account_);
        return;
    }
    std::vector<std::pair<std::string, bool>> rows;
    for (int i = 0; i < li1->Count(); ++i)
        rows.emplace_back(li1->HiddenText(i, kKeyText), li1->Checked(i));
    tickMemory_.Remember(account_, rows);
}

void TForm1::UpdateReviewItems()
{
    l4->setEnabled(connectedLook_ && (li1->CurrentRow() >= 0 || !li1->SelectedRows().empty()));
}

void TForm1::li1DblClick()
{
    l4->Click();
}

void TForm1::l4Click()
{
    // The row with the focus frame, as for every key on the list; else the first
    // selected one.
    int row = li1->CurrentRow();
    if (row < 0) {
        const std::vector<int> rows = li1->SelectedRows();
        if (rows.empty()) return;
        row = rows.front();
    }
    const TMessageRow data = MessageAt(row);
    FetchPreview(data.Number, data.Size, kPreviewLines);
}

void TForm1::FetchPreview(int number, qint64 size, int lines)
{
    // One command at a time: asked while another waits, the preview is not sent.
    if (commandRunning_ || reviewRunning_ || Form2->pop3->Busy()) return;
    if (!preview_) {
        preview_ = new TPreviewWindow(this);
        tk::PlaceBeside(preview_, this, li1);
        preview_->OnMoreRequested = [this] {
            tk::Guard([this] {
                FetchPreview(previewNumber_, previewSize_,
                             std::min(2 * previewLines_, kMaxPreviewLines));
            });
        };
    }
    bool fetched = false;
    TNMPOP3::TPreviewText text;
    {
        FlagGuard running(reviewRunning_);
        QPointer<TForm1> self(this);
        try {
            fetched = Form2->pop3->GetPreview(number, lines, text);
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

int TForm1::RowIndexFor(int number) const
{
    const int n = li1->Count();
    for (int i = 0; i < n; ++i)
        if (NumberOf(i) > number) return i;
    return n;
}

void TForm1::l5Click()
{
    if (commandRunning_ || reviewRunning_ || deleted_.empty()) return;
    bool reset = false;
    {
        // Whichever way the RSET ends, a command asked for meanwhile runs afterwards.
        struct Deferred {
            TForm1* form;
            ~Deferred() { form->RunDeferred(); }
        } deferred{this};
        FlagGuard running(reviewRunning_);
        // A negative reply leaves with the server's line, for the error box; nothing
        // changes then.
        reset = Form2->pop3->Reset();
    }
    if (!reset) return;
    std::sort(deleted_.begin(), deleted_.end(),
              [](const DeletedRow& a, const DeletedRow& b) { return a.number < b.number; });
    for (const DeletedRow& row : deleted_) li1->PutRow(RowIndexFor(row.number), row.row);
    deleted_.clear();
    l5->setEnabled(false);
    // Rows back in a list that had none: the keys act on the first, as after a fill.
    if (li1->CurrentRow() < 0) li1->SelectOnly(0);
    tb2->SetPanelText(0, CountText(li1->Count()));
}

void TForm1::RunDeferred()
{
    if (reviewRunning_) return;
    const bool remove = std::exchange(deferredDelete_, false);
    const bool end = std::exchange(deferredEnd_, false);
    if (!remove && !end) return;
    // Outside the handler that ran the command: its wait is over and nothing is nested.
    // In the order the user would have had them run: the delete, then the end.
    QTimer::singleShot(0, this, [this, remove, end] {
        if (remove) tk::Guard([this] { l2->Click(); });
        if (end) tk::Guard([this] { l3->Click(); });
    });
}

void TForm1::ScheduleKeepAlive()
{
    if (!connectedLook_) return;
    const qint64 left = KeepAliveMs - Form2->pop3->SilentMs();
    keepAlive_.start(static_cast<int>(std::clamp<qint64>(left, 0, KeepAliveMs)));
}

void TForm1::KeepAlive()
{
    if (!connectedLook_ || !Form2->pop3->Connected()) return;  // a lost session stays quiet
    if (commandRunning_ || reviewRunning_ || Form2->pop3->Busy()) {
        // The silence starts when that command ends; look again in a while, not at once.
        keepAlive_.start(KeepAliveMs);
        return;
    }
    if (Form2->pop3->SilentMs() < KeepAliveMs) {
        ScheduleKeepAlive();
        return;
    }
    {
        FlagGuard running(reviewRunning_);
        QPointer<TForm1> self(this);
        try {
            Form2->pop3->Noop();
        } catch (...) {
            if (!self) return;
            // The look stays; the next command reports a lost session as it always does.
            tb2->Panel(1)->setToolTip(tk::Q(FailureReason(std::current_exception())));
        }
    }
    ScheduleKeepAlive();
    RunDeferred();
}
