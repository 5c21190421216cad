// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The widgets the windows are made of, with the behaviour the windows rely on.

#include <QAction>
#include <QBasicTimer>
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
// Rows appended in a burst reach the view together, kAddDelayMs after the first of them:
// the view lays out all its rows and repaints after every insertion that the event loop
// sees, which made each row cost more than the one before and a fill of thousands of rows
// take seconds. A list so long that its layout takes more than a fortieth of that delay
// waits longer, up to kMaxAddDelayMs, so a row costs the same at any length. Every
// operation of this class sees the rows at once.
class TListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);
    ~TListView() override;

    // How long an appended row may wait before it is shown: shorter than the eye notices.
    static constexpr int kAddDelayMs = 25;
    static constexpr int kMaxAddDelayMs = 250;

    // Appends a row: caption in column 0, then the sub-items in the columns after it.
    void AddRow(const std::string& caption, const std::vector<std::string>& subItems);
    // Appends a row that carries data of its own (not shown) and a tooltip, its check box
    // as given.
    void AddRow(const std::string& caption, const std::vector<std::string>& subItems,
                const QVariant& data, const QString& toolTip, bool checked);
    // Inserts such a row before row `at` (at Count(): appends it).
    void InsertRow(int at, const std::string& caption, const std::vector<std::string>& subItems,
                   const QVariant& data, const QString& toolTip, bool checked);
    // The same two for texts that are Unicode already (decoded mail headers): every
    // character shows, also those the local code page lacks.
    void AddRow(const QString& caption, const QStringList& subItems, const QVariant& data,
                const QString& toolTip, bool checked);
    void InsertRow(int at, const QString& caption, const QStringList& subItems,
                   const QVariant& data, const QString& toolTip, bool checked);
    QVariant RowData(int row) const;
    QString RowToolTip(int row) const;
    // The rows selected, in list order.
    std::vector<int> SelectedRows() const;
    // The row with the focus frame, which the keys act on; -1 when there is none.
    int CurrentRow() const;
    // Makes `row` the current row and the only one selected.
    void SelectOnly(int row);
    int Count() const;
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
    std::string Caption(int row) const;
    std::string SubItem(int row, int index) const;
    // The shown texts themselves, nothing lost to the local code page.
    QString CaptionText(int row) const;
    QString SubItemText(int row, int index) const;
    void Delete(int row);
    void ClearRows();

    // Key-down: the virtual key code (in-out) and the modifiers, before the list handles
    // the key itself.
    std::function<void(uint16_t& key, Qt::KeyboardModifiers shift)> OnKeyDown;

    // Hands the rows appended since the last time to the view now.
    void ShowAddedRows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // `row` when it is a row of the list; EListError otherwise.
    int Index(int row) const;
    static QTreeWidgetItem* MakeRow(const QString& caption, const QStringList& subItems,
                                    const QVariant& data, const QString& toolTip, bool checked);
    static QTreeWidgetItem* MakeRow(const std::string& caption,
                                    const std::vector<std::string>& subItems, const QVariant& data,
                                    const QString& toolTip, bool checked);
    QTreeWidgetItem* Row(int row) const;
    mutable QList<QTreeWidgetItem*> added_;  // appended, not yet in the view
    mutable QBasicTimer addTimer_;
    mutable int addDelayMs_ = kAddDelayMs;
    qint64 paintNs_ = 0;  // what the last repaint of the rows took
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

private:
    std::vector<std::string> lines_;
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
    // Writes the text to the file all at once. A character Big5 cannot hold fails
    // before anything is written.
    void SaveToFile(const std::string& path) const;

private:
    // The edit's text as the file holds it: kNulPicture back to NUL.
    QString FileText() const;
};

}  // namespace tk
