// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The widgets the windows are made of, with the behaviour the windows rely on.

#include <QAction>
#include <QBasicTimer>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStringList>
#include <QTreeView>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/RowStore.h"
#include "core/TriageVerdict.h"
#include "toolkit/ToolkitText.h"

namespace tk {

// Gives `w` the keyboard focus (a window is activated and raised). A hidden or
// disabled widget fails with "Cannot focus a disabled or invisible window".
void SetFocus(QWidget* w);

// Windows-style virtual key codes the key handlers test.
inline constexpr uint16_t kVkReturn = 13;
inline constexpr uint16_t kVkEscape = 27;
inline constexpr uint16_t kVkDelete = 46;
inline constexpr uint16_t kVkF3 = 114;
uint16_t VirtualKey(int qtKey);

// A menu item whose click, by the user or by the program, runs its handler only while
// the item is enabled; a failure in the handler goes to the error box.
class TMenuItem : public QAction {
    Q_OBJECT
public:
    TMenuItem(const std::string& big5Caption, QObject* parent);
    std::function<void()> OnClick;
    void Click();
};

// A report-style list with a check box in front of every row.
//
// A mailbox may list 100,000 rows and more: the rows live in an ovrilo::RowStore (texts
// packed into large shared blocks, 24 bytes a row besides them), which the list's model
// owns; the view turns a row into what it shows only for the rows it draws, and a tooltip
// is made when it is shown (ToolTipOf). The columns are set before the first row.
//
// Rows appended in a burst reach the view together, kAddDelayMs after the first of them:
// the view lays out all its rows and repaints after every insertion that the event loop
// sees, which made each row cost more than the one before and a fill of thousands of rows
// take seconds. A list so long that its layout takes more than a fortieth of that delay
// waits longer, up to kMaxAddDelayMs, so a row costs the same at any length. Every
// operation of this class sees the rows at once.
//
// Pre-sorting gives rows a verdict (SetVerdict): the tick follows it unless the user set
// the tick himself (a click on the check box, the space key), and the row shows a mark
// for it (VerdictMark) that the window names for a screen reader (AccessibleTextOf,
// AccessibleDescriptionOf). A list without verdicts looks and behaves as it always did.
class TListView : public QTreeView {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);
    ~TListView() override;

    // How long an appended row may wait before it is shown: shorter than the eye notices.
    static constexpr int kAddDelayMs = 25;
    static constexpr int kMaxAddDelayMs = 250;

    // The columns and their headings.
    void setColumnCount(int columns);
    int columnCount() const;
    void setHeaderLabels(const QStringList& labels);
    QString HeaderText(int column) const;

    // Appends a row: caption in column 0, then the sub-items in the columns after it.
    void AddRow(const std::string& caption, const std::vector<std::string>& subItems);
    // Appends a row of texts that are Unicode already, in UTF-8 (decoded mail headers),
    // one a column: every character shows, also those the local code page lacks. The row
    // also keeps what it knows of its message, `payload` (never shown); its check box as
    // given, not as set by hand.
    void AddUtf8Row(const std::vector<std::string_view>& cells, bool checked,
                    const ovrilo::RowPayload& payload = {});
    // What the row knows of its message; its texts stay valid until ClearRows.
    ovrilo::RowPayload Payload(int row) const;
    // The row of message `number`, -1 when no row has it (deleted meanwhile); a bisection
    // while the rows are in mailbox order, as a fill, deletions and undo keep them.
    int RowOfNumber(int number) const;
    // Where a row of message `number` goes back in mailbox order: the first row with a
    // higher number, Count() when none.
    int PlaceOfNumber(int number) const;
    // Makes the tooltip of a row (the same over every cell) when it is shown; no tooltip
    // without it. Must not change the list.
    std::function<QString(int row)> ToolTipOf;
    QString RowToolTip(int row) const;
    // The rows selected, in list order.
    std::vector<int> SelectedRows() const;
    // The row with the focus frame, which the keys act on; -1 when there is none.
    int CurrentRow() const;
    // Makes `row` the current row and the only one selected.
    void SelectOnly(int row);
    int Count() const;
    bool Checked(int row) const;
    // The program ticks or unticks the row; whether the user set the tick stays as it was.
    void SetChecked(int row, bool checked);
    // Whether the user set the row's tick himself (a click, the space key): a verdict
    // leaves such a tick alone.
    bool CheckedByHand(int row) const;
    // The user's own command ticks or unticks the row: as a click on its check box would.
    void SetCheckedByHand(int row, bool checked);
    std::string Caption(int row) const;
    std::string SubItem(int row, int index) const;
    // The shown texts themselves, nothing lost to the local code page.
    QString CaptionText(int row) const;
    QString SubItemText(int row, int index) const;
    void Delete(int row);
    void ClearRows();

    // Pre-sorting's verdict on `row`: Keep ticks the row, Junk and Unsure untick it,
    // Undecided leaves the tick; a tick the user set by hand stays whatever arrives. The
    // row is repainted with its mark. EListError for a row that is not there.
    void SetVerdict(int row, const ovrilo::TriageVerdict& verdict);
    ovrilo::TriageVerdict Verdict(int row) const;
    // The mark in front of a row's caption for a verdict: a tick for Keep, a cross for
    // Junk, a question mark for Unsure, told apart by their shapes as well as by their
    // colours; a null icon for Undecided.
    static QIcon VerdictMark(ovrilo::TriageFate fate);
    // What a screen reader says for cell `column` of a row with a verdict (instead of the
    // cell's text, so it should hold that text too), and the cell's description; asked only
    // for rows whose verdict is not Undecided. Must not change the list.
    std::function<QString(int row, int column)> AccessibleTextOf;
    std::function<QString(int row, int column)> AccessibleDescriptionOf;

    // A row taken out of the list, with everything it had, to be put back while the list
    // has not been cleared since.
    using TakenRow = ovrilo::RowStore::Taken;
    // Removes `row` from the list and hands it over, its tick cleared.
    TakenRow TakeRow(int row);
    // A taken row's cell, payload and verdict while the list has not been cleared since;
    // empty otherwise.
    std::string_view TakenCell(const TakenRow& row, int column) const;
    ovrilo::RowPayload TakenPayload(const TakenRow& row) const;
    ovrilo::TriageVerdict TakenVerdict(const TakenRow& row) const;
    // Inserts a taken row before row `at` (at Count(): appends it), unticked. EListError
    // for an `at` outside the list; Exception when the row was taken before the list was
    // cleared.
    void PutRow(int at, const TakenRow& row);

    // Key-down: the virtual key code (in-out) and the modifiers, before the list handles
    // the key itself.
    std::function<void(uint16_t& key, Qt::KeyboardModifiers shift)> OnKeyDown;

    // Hands the rows appended since the last time to the view now.
    void ShowAddedRows();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Model;
    // `row` when it is a row of the list; EListError otherwise.
    int Index(int row) const;
    const ovrilo::RowStore& Rows() const;

    Model* model_;
};

// A status bar of two panels: panel 0 has a fixed width, panel 1 takes the rest.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    static constexpr int kPanel0Width = 200;

    void SetPanelText(int panel, const std::string& big5);
    QString PanelText(int panel) const;
    QLabel* Panel(int panel) const { return panel == 0 ? panel0_ : panel1_; }

private:
    QLabel* panel0_;
    QLabel* panel1_;
};

// The text lines of a list box that is never shown (the account table).
class TListBoxLines {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int i) const { return lines_.at(static_cast<size_t>(i)); }
    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    // Replaces the lines by those of the file; when the file cannot be opened the lines
    // stay and EFOpenError is raised.
    void LoadFromFile(const std::string& path);
    // How the bytes of the lines are encoded, as the file read last was.
    ovrilo::AccountFileEncoding Encoding() const { return encoding_; }
    // Bytes of a line, as a widget shows them; a UTF-8 file's byte-order mark, which
    // begins its first line, is no character the user reads.
    QString Shown(std::string_view bytes) const
    {
        return QFromFile(ovrilo::WithoutByteOrderMark(bytes), encoding_);
    }

private:
    std::vector<std::string> lines_;
    ovrilo::AccountFileEncoding encoding_ = ovrilo::AccountFileEncoding::Ascii;
};

// A multi-line edit whose text is the account file's: undecodable bytes survive an edit
// elsewhere and a save, byte for byte.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    // A file larger than this is refused with "Text exceeds memo capacity": an account
    // file is a few lines; anything this large is not one.
    static constexpr size_t kCapacityBytes = 16u << 20;

    // How a NUL byte of the file is drawn: a damaged file is shown whole, so that a save
    // never drops what follows a NUL unseen. It is saved as the NUL byte again.
    static constexpr char16_t kNulPicture = u'\u2400';

    // The text as bytes, with CR LF between lines.
    std::string TextBytes() const;
    // Loads the file, lone CR and LF shown as line ends, each NUL as kNulPicture. An
    // equal text leaves the edit untouched (cursor and undo history stay).
    void LoadFromFile(const std::string& path);
    // Writes the text to the file all at once, in the encoding the file was read in (a
    // UTF-8 file keeps its byte-order mark). In a Big5 file a character Big5 cannot hold
    // fails before anything is written.
    void SaveToFile(const std::string& path);

private:
    // The edit's text as the file holds it: kNulPicture back to NUL.
    QString FileText() const;

    // How the file read last was encoded, and whether it began with a byte-order mark:
    // a save writes what it read.
    ovrilo::AccountFileEncoding encoding_ = ovrilo::AccountFileEncoding::Ascii;
    bool byteOrderMark_ = false;
};

}  // namespace tk
