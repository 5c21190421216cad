// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user does with an open session besides delete and end: the preview of a row,
// taking back this session's deletions, the NOOP that keeps a quiet session alive, a
// delete or end asked for while one of those waits, and the ticks a session lost without
// QUIT leaves for the next fill of the same account. Owned by the main window, whose
// list and menu items it works on through TSessionView.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/ToolkitWidgets.h"
#include "ui/MessageRow.h"

class QWidget;
class TNMPOP3;
class TPreviewWindow;

// What the review needs of the window that lists the session: its list, its status bar
// and the menu items of a session. The main window is the one.
class TSessionView {
public:
    virtual ~TSessionView();
    // The window the preview belongs to and is placed beside.
    virtual QWidget* ViewWindow() = 0;
    virtual tk::TListView& List() = 0;
    virtual const std::string& FallbackCharset() const = 0;
    // True while delete-unchecked or end-connection waits for the server.
    virtual bool MailboxCommandRunning() const = 0;
    virtual TMessageRow MessageAt(int row) const = 0;
    virtual void ShowConnectionDetails(const std::string& details) = 0;
    // The connection panel's tooltip, replaced by `text` as it stands.
    virtual void SetConnectionToolTip(const QString& text) = 0;
    virtual void ShowMessageCount() = 0;
    virtual void EnablePreviewItem(bool enabled) = 0;
    virtual void EnableUndoItem(bool enabled) = 0;
    // A delete-unchecked or an end of the connection, as the user's menu item asks for it.
    virtual void ClickDelete() = 0;
    virtual void ClickEnd() = 0;
};

class TSessionReview : public QObject {
public:
    // `parent` owns the review; `view` outlives it.
    TSessionReview(TSessionView& view, QObject* parent);

    // Body lines a preview asks for first, and at most after "more" doubled them.
    static constexpr int kPreviewLines = 200;
    static constexpr int kMaxPreviewLines = 5000;
    // Silence after which a NOOP keeps the session alive. Tests shorten it.
    static inline int KeepAliveMs = 60000;

    // A session of `pop`'s account, named `accountName` (UTF-8), begins; rows still listed
    // belong to one that is over. `user` is the login as the deletion record names it
    // (UTF-8); `keepCopies` the account's keep-copies=SIZE, 0 for none. Every command of
    // the review goes through `pop` from now on.
    void Starting(TNMPOP3& pop, std::string accountName, std::string user, uint64_t keepCopies);
    // Whether the message with `key` was ticked when a session of this account was lost.
    bool RememberedTick(const std::string& key) const;
    // The list is filled: the review items come alive and the keep-alive starts.
    void Ready();
    // The server answered the QUIT: nothing of this session needs remembering, and its
    // deletions go into the deletion record as carried out.
    void QuitConfirmed();
    // The QUIT went out and was refused or got no answer: the deletions go into the record
    // as not confirmed (RFC 1939: the server carries none of them out).
    void QuitFailed();
    // The program ends with a session's deletions not yet in the record (the connection
    // was lost before any QUIT): they go in as not confirmed.
    void RecordUnconfirmed();
    // The session is over; called while its rows are still listed. How many deletions it
    // recorded as not confirmed just now (the session ended without QUIT).
    int End();

    // True while a preview, RSET or NOOP waits for the server.
    bool Waiting() const { return waiting_; }
    // A delete or end asked for while Waiting(): it runs once that reply is in.
    void DeferDelete() { deferredDelete_ = true; }
    void DeferEnd() { deferredEnd_ = true; }
    // A delete-unchecked begins: the copies that failed in an earlier one are forgotten.
    void DeleteStarting();
    // With keep-copies=SIZE: fetches message `number` (`size` bytes by LIST) with RETR and
    // keeps it in the account's Maildir, the path in `copy`; a message over SIZE only
    // gets kNotCopiedLarger there. False when the copy could not be fetched (refused) or
    // written (a full disk): the message must not be deleted, and the status bar's
    // tooltip says why. A lost connection or a cancel is noted there too, and raised.
    // Without the option: true, `copy` empty, nothing sent.
    bool CopyBeforeDelete(int number, qint64 size, std::string& copy);
    // A row the delete took off the list, for an undo; `copy` as CopyBeforeDelete gave it.
    void Deleted(int number, tk::TListView::TakenRow row, std::string copy = {});
    // Messages the server marked deleted in this session and not unmarked since: what a
    // confirmed QUIT removes.
    int DeletedCount() const { return static_cast<int>(deleted_.size()); }

    // Message `number`'s header again (TOP n 0), as header lines are kept (line ends
    // removed, "." last); false, with nothing sent, while another command waits, and
    // false with the reason in the status bar when the server refuses or the connection
    // fails.
    bool FetchHeader(int number, std::vector<std::string>& lines);
    void Preview();  // of the current row, else the first selected one
    void Undo();     // RSET, and the deleted rows back in their places
    void UpdateItems();

    // The preview window, once a preview has been asked for.
    TPreviewWindow* PreviewWindow() const { return preview_; }

private:
    // Sends TOP for a preview and shows the outcome in the preview window.
    void FetchPreview(int number, qint64 size, int lines);
    // The row of message `number`'s place: the first row with a higher number.
    int RowIndexFor(int number) const;
    void ScheduleKeepAlive();
    void KeepAlive();
    void RunDeferred();
    // Appends this session's deleted rows to the deletion record with `status`, once a
    // session; a failure to write goes to the error box.
    void Record(std::string_view status);
    // Notes that message `number` was kept on the server since its copy failed for
    // `reason`, and shows every such message of this delete in the status bar's tooltip.
    void CopyFailed(int number, const std::string& reason);

    struct DeletedRow {
        int number;
        tk::TListView::TakenRow row;
        std::string copy;  // the record's copy field
    };

    TSessionView& view_;
    TNMPOP3* pop_ = nullptr;  // the client of the session listed; none before the first
    TPreviewWindow* preview_ = nullptr;
    int previewNumber_ = 0;
    qint64 previewSize_ = 0;
    int previewLines_ = 0;
    bool waiting_ = false;
    bool deferredDelete_ = false;
    bool deferredEnd_ = false;
    bool active_ = false;  // the list shows a session that is ready
    bool open_ = false;    // rows of a session are (or were) listed
    bool quitConfirmed_ = false;
    std::string account_;  // the account of the session listed
    // The same as the deletion record names it: the name, host:port and user, UTF-8.
    std::string accountName_;
    std::string host_;
    std::string user_;
    bool recorded_ = false;              // this session's deletions are in the record
    uint64_t keepCopies_ = 0;            // the account's keep-copies=SIZE; 0: none
    std::vector<QString> copyFailures_;  // of the delete under way, one line a message
    std::vector<DeletedRow> deleted_;    // rows deleted in this session
    TTickMemory tickMemory_;
    QTimer keepAlive_;
};
