// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the message list, its status bar and the program's menu.

#include <QMainWindow>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "toolkit/ToolkitWidgets.h"
#include "ui/MessageRow.h"
#include "ui/SessionReview.h"

class TSummary;
class TPreviewWindow;
class TRecordWindow;
class TRowTriage;
class TRulesWindow;

class TForm1 : public QMainWindow, public TSessionView {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QMenuBar* tb1;
    tk::TStatusBar* tb2;
    tk::TListView* li1;
    QMenu* f0;
    tk::TMenuItem* f1;
    QMenu* l0;
    QMenu* a0;
    tk::TMenuItem* a1;
    tk::TMenuItem* l1;
    tk::TMenuItem* l2;
    tk::TMenuItem* l3;
    tk::TMenuItem* f2;
    QAction* N1;
    QAction* N2;
    tk::TMenuItem* l4;  // preview the selected message
    tk::TMenuItem* l5;  // take back this session's deletions
    tk::TMenuItem* f3;  // the deletion record
    tk::TMenuItem* f4;  // the pre-sorting rules
    tk::TMenuItem* l6;  // mark the selected rows as junk
    tk::TMenuItem* l7;  // mark them as not junk
    tk::TMenuItem* l8;  // their senders among the friends
    tk::TMenuItem* l9;  // their senders among the blocked senders

    void f2Click();
    void f3Click();
    void a1Click();
    void FormResize();
    void l1Click();
    void FormCloseQuery(bool& canClose);
    void l3Click();
    void l2Click();
    void li1KeyDown(uint16_t& key, Qt::KeyboardModifiers shift);
    void f1Click();
    void l4Click();
    void l5Click();
    void li1DblClick();
    void f4Click();
    void l6Click();
    void l7Click();
    void l8Click();
    void l9Click();

    // The connect dialog's side of a session, around filling the list: the session
    // begins (before the first row), one row per message (subject and sender decoded),
    // the connected look is set.
    void SessionStarting();
    void AddMessageRow(int number, const TSummary& summary);
    void SessionReady();
    // Disconnect of the POP3 client, noting whether the server confirmed the QUIT.
    void QuitSession();
    // Whether the server answered the last QUIT that QuitSession sent with "+OK": only
    // then were the session's deletions carried out (RFC 1939, 6). False until a QUIT
    // was answered so, and again from the next QUIT sent until it is.
    bool QuitConfirmed() const { return quitConfirmed_; }

    // The preview window, once a preview has been asked for.
    TPreviewWindow* PreviewWindow() const;
    // The deletion record's window, once it has been opened.
    TRecordWindow* RecordWindow() const { return recordWindow_; }
    // The rules' window, once it has been opened; the session's pre-sorting.
    TRulesWindow* RulesWindow() const { return rulesWindow_; }
    TRowTriage* Triage() const { return triage_; }
    // What raw 8-bit header text and undeclared text of the session listed are read in,
    // by the rows, their tooltips and the preview alike: the account's charset= option,
    // else the locale's (ovrilo::FallbackCharsetFor). Chosen when a session starts.
    const std::string& FallbackCharset() const override { return fallbackCharset_; }

    // Puts the menu, list and status bar into the look they have without a session.
    void ShowDisconnectedLook();
    // The status bar's connection panel: what it says, and the details in its tooltip.
    void ShowConnectionState(const QString& text);
    void ShowConnectionDetails(const std::string& details) override;
    // The look of an open session once the list is filled: `state` and `details` in the
    // connection panel, the message count, the menu items of a session; then as
    // SessionReady.
    void ShowSessionOpen(const QString& state, const std::string& details, int count);
    // The status bar's message count: the rows listed now.
    void ShowMessageCount() override;
    // True while delete-unchecked or end-connection waits for the server.
    bool MailboxCommandRunning() const override { return commandRunning_; }

    // The message of a row, and of its parts those the list keeps.
    int NumberOf(int row) const;
    TMessageRow MessageAt(int row) const override;

    // The rest of what the session's review works on (TSessionView).
    QWidget* ViewWindow() override { return this; }
    tk::TListView& List() override { return *li1; }
    void SetConnectionToolTip(const QString& text) override;
    void EnablePreviewItem(bool enabled) override;
    void EnableUndoItem(bool enabled) override;
    void ClickDelete() override;
    void ClickEnd() override;

    // Client size of the layout, at 96 pixels per inch.
    static constexpr int kClientWidth = 546;
    static constexpr int kClientHeight = 377;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EndConnection();
    // Runs `command` as a mailbox command (delete-unchecked, end-connection): alone, and
    // ended without QUIT when the user ends the connection meanwhile, which then runs
    // `endedByUser`. A wait that timed out is said in the status bar and raised.
    void RunMailboxCommand(const std::function<void()>& command,
                           const std::function<void()>& endedByUser);
    // After a mailbox command's wait timed out: says so where the status bar keeps reasons.
    void ShowTimeOut();
    // After a QUIT that failed (`failure`) with deletions marked: says in the status bar's
    // tooltip that the server did not confirm them, and so did not carry them out.
    void ShowUnconfirmedDeletions(std::exception_ptr failure);
    // The connection panel's tooltip: the details last given, and what pre-sorting has to
    // say while a session is listed.
    void ShowDetailsAndNotes();
    // The pre-sorting commands act on selected rows of a listed session.
    void UpdateTriageItems();
    // The selected rows; the row with the focus frame when none is selected.
    std::vector<int> RowsToActOn() const;

    QWidget* client_;
    bool commandRunning_ = false;
    bool abortRequested_ = false;
    bool quitConfirmed_ = false;
    // The tooltip of a session whose deletions the server did not confirm: kept in the
    // look without a session, until the next session is listed.
    std::string unconfirmedNote_;
    TSessionReview* review_;  // preview, undo and keep-alive of the session listed
    TRecordWindow* recordWindow_ = nullptr;
    TRulesWindow* rulesWindow_ = nullptr;
    TRowTriage* triage_;
    QString details_;      // the connection panel's tooltip as last given
    bool listed_ = false;  // a session's rows are listed: pre-sorting has its say
    std::string fallbackCharset_;
};

extern TForm1* Form1;
