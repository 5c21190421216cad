// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitWidgets.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimerEvent>
#include <algorithm>
#include <utility>

#include "core/AccountFile.h"
#include "core/Errors.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitText.h"

namespace tk {

void SetFocus(QWidget* w)
{
    if (!w->isVisible() || !w->isEnabled())
        throw Exception("Cannot focus a disabled or invisible window");
    if (w->isWindow()) {
        w->raise();
        w->activateWindow();
        // A window passes the focus on to the control that had it last, or else to its
        // first control in keyboard order.
        QWidget* target = w->focusWidget();
        for (QWidget* next = w->nextInFocusChain(); !target && next != w;
             next = next->nextInFocusChain())
            if (next->isVisibleTo(w) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus))
                target = next;
        if (target) {
            target->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    w->setFocus(Qt::OtherFocusReason);
}

uint16_t VirtualKey(int qtKey)
{
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kVkReturn;
        case Qt::Key_Escape:
            return kVkEscape;
        case Qt::Key_Delete:
            return kVkDelete;
        case Qt::Key_F3:
            return kVkF3;
        default:
            return 0;
    }
}

TMenuItem::TMenuItem(const std::string& big5Caption, QObject* parent)
    : QAction(Q(big5Caption), parent)
{
    connect(this, &QAction::triggered, this, [this] {
        if (OnClick) Guard(OnClick);
    });
}

void TMenuItem::Click()
{
    if (isEnabled() && OnClick) OnClick();
}

// The list's rows and columns, and the first shown_ of the rows as the view sees them.
// Rows appended go into the store at once and reach the view in bursts (see TListView).
// The room of a mark, left empty (see the model's decoration).
static QIcon BlankMark();

class TListView::Model : public QAbstractTableModel {
public:
    explicit Model(TListView* view) : QAbstractTableModel(view), view_(view) {}

    const ovrilo::RowStore& Rows() const { return rows_; }
    int Columns() const { return columns_; }
    // Called after a burst reached the view, for the view to lay it out at once.
    std::function<void()> LayOut;

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : columns_;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= shown_) return {};
        const int row = index.row();
        switch (role) {
            case Qt::DisplayRole:
                return Cell(row, index.column());
            case Qt::CheckStateRole:
                if (index.column() != 0) return {};
                return static_cast<int>(rows_.Checked(row) ? Qt::Checked : Qt::Unchecked);
            case Qt::ToolTipRole:
                if (!view_->ToolTipOf) return {};
                return view_->ToolTipOf(row);
            case Qt::DecorationRole:
                if (index.column() != 0) return {};
                if (rows_.Fate(row) != ovrilo::TriageFate::Undecided)
                    return VerdictMark(rows_.Fate(row));
                // Once some row has a mark, the others keep its room empty, so that the
                // subjects stand in one column; a list without marks looks as it always did.
                if (marked_) return BlankMark();
                return {};
            case Qt::AccessibleTextRole:
                if (rows_.Fate(row) == ovrilo::TriageFate::Undecided || !view_->AccessibleTextOf)
                    return {};
                return view_->AccessibleTextOf(row, index.column());
            case Qt::AccessibleDescriptionRole:
                if (rows_.Fate(row) == ovrilo::TriageFate::Undecided ||
                    !view_->AccessibleDescriptionOf)
                    return {};
                return view_->AccessibleDescriptionOf(row, index.column());
            default:
                return {};
        }
    }
    // How the view passes on the user's click on a check box and the space key: the tick
    // is the user's from then on.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 ||
            index.row() >= shown_)
            return false;
        rows_.SetCheckedByHand(index.row(),
                               static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid()) return Qt::NoItemFlags;
        // What a row of the item widgets had: it can be selected and ticked, not edited.
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
               Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        // A column without a heading is numbered from 1, as the item widgets did.
        if (section < labels_.size()) return labels_[section];
        return QString::number(section + 1);
    }

    QString Cell(int row, int column) const
    {
        const std::string_view text = rows_.Cell(row, column);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

    void SetColumns(int columns)
    {
        ShowAdded();
        beginResetModel();
        columns_ = columns;
        endResetModel();
    }
    void SetLabels(const QStringList& labels)
    {
        labels_ = labels;
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    }

    void Append(const std::vector<std::string_view>& cells, bool checked,
                const ovrilo::RowPayload& payload)
    {
        // Texts past the columns would never show.
        if (cells.size() > static_cast<size_t>(columns_)) {
            Append(std::vector<std::string_view>(cells.begin(), cells.begin() + columns_), checked,
                   payload);
            return;
        }
        rows_.Append(cells, payload, checked);
        if (!addTimer_.isActive()) addTimer_.start(addDelayMs_, Qt::PreciseTimer, this);
    }

    // Hands the rows appended since the last time to the view.
    void ShowAdded()
    {
        addTimer_.stop();
        const int count = rows_.Count();
        if (shown_ >= count) return;
        QElapsedTimer layout;
        layout.start();
        // One insertion: one layout and one repaint for the whole burst.
        beginInsertRows({}, shown_, count - 1);
        shown_ = count;
        endInsertRows();
        if (LayOut) LayOut();
        // Showing a burst, its layout and the repaint after it (as long as the last one
        // took), takes at most a fortieth of the time between two of them.
        const qint64 ms = 40 * (layout.nsecsElapsed() + paintNs_) / 1000000;
        addDelayMs_ = static_cast<int>(std::clamp<qint64>(ms, kAddDelayMs, kMaxAddDelayMs));
    }
    // What the last repaint of the rows took.
    void Painted(qint64 ns) { paintNs_ = ns; }

    void SetChecked(int row, bool checked, bool byHand = false)
    {
        if (byHand)
            rows_.SetCheckedByHand(row, checked);
        else
            rows_.SetChecked(row, checked);
        if (row < shown_) emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
    }
    void SetVerdict(int row, const ovrilo::TriageVerdict& verdict)
    {
        rows_.SetVerdict(row, verdict);
        if (!marked_ && verdict.fate != ovrilo::TriageFate::Undecided) {
            marked_ = true;
            // Every row moves its subject along for the first mark.
            if (shown_ > 0)
                emit dataChanged(index(0, 0), index(shown_ - 1, 0), {Qt::DecorationRole});
        }
        // The tick, the mark and what the tooltip and a screen reader say, in every cell.
        if (row < shown_) emit dataChanged(index(row, 0), index(row, columns_ - 1));
    }

    ovrilo::RowStore::Taken Take(int row)
    {
        ShowAdded();
        beginRemoveRows({}, row, row);
        const ovrilo::RowStore::Taken taken = rows_.Take(row);
        shown_ = rows_.Count();
        endRemoveRows();
        return taken;
    }
    void Put(int at, const ovrilo::RowStore::Taken& taken)
    {
        ShowAdded();
        beginInsertRows({}, at, at);
        rows_.Put(at, taken);
        rows_.SetChecked(at, false);
        shown_ = rows_.Count();
        endInsertRows();
    }
    void Clear()
    {
        addTimer_.stop();
        beginResetModel();
        rows_.Clear();
        marked_ = false;
        shown_ = 0;
        endResetModel();
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == addTimer_.timerId())
            ShowAdded();
        else
            QAbstractTableModel::timerEvent(event);
    }

private:
    TListView* view_;  // the functions the window sets on it
    ovrilo::RowStore rows_;
    int shown_ = 0;
    bool marked_ = false;  // some row has had a verdict since the last Clear
    int columns_ = 1;
    QStringList labels_;
    QBasicTimer addTimer_;
    int addDelayMs_ = kAddDelayMs;
    qint64 paintNs_ = 0;
};

namespace {

// A verdict's mark, drawn in code like the program's icon: a shape for each fate, so that
// it reads without its colour. With `ink`, in that colour instead of the fate's own.
QPixmap DrawVerdictMark(ovrilo::TriageFate fate, int size, const QColor& ink = {})
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    QPen pen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPainterPath path;
    switch (fate) {
        case ovrilo::TriageFate::Keep:
            pen.setColor(QColor(0x1e, 0x7b, 0x34));
            path.moveTo(3, 8.5);
            path.lineTo(6.5, 12);
            path.lineTo(13, 4);
            break;
        case ovrilo::TriageFate::Junk:
            pen.setColor(QColor(0xb3, 0x1b, 0x1b));
            path.moveTo(4, 4);
            path.lineTo(12, 12);
            path.moveTo(12, 4);
            path.lineTo(4, 12);
            break;
        case ovrilo::TriageFate::Unsure:
            pen.setColor(QColor(0x9a, 0x6a, 0x00));
            path.moveTo(5, 5.5);
            path.cubicTo(5, 2, 11, 2, 11, 5.5);
            path.cubicTo(11, 8, 8, 8, 8, 10.5);
            p.setPen(Qt::NoPen);
            p.setBrush(ink.isValid() ? ink : pen.color());
            p.drawEllipse(QPointF(8, 13.5), 1.3, 1.3);
            break;
        case ovrilo::TriageFate::Undecided:
            return {};
    }
    if (ink.isValid()) pen.setColor(ink);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    return pixmap;
}

}  // namespace

static QIcon BlankMark()
{
    static QIcon blank;
    if (blank.isNull()) {
        for (int size : {16, 24, 32}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            blank.addPixmap(pixmap);
        }
    }
    return blank;
}

QIcon TListView::VerdictMark(ovrilo::TriageFate fate)
{
    if (fate == ovrilo::TriageFate::Undecided) return {};
    static QIcon marks[4];
    QIcon& mark = marks[static_cast<size_t>(fate) & 3];
    if (mark.isNull()) {
        // On a selected row the style would blend the fate's colour into the highlight,
        // red and green on blue being hard to tell from it: there the mark takes the
        // selected text's colour, and its shape tells the fate.
        const QColor selected = QGuiApplication::palette().color(QPalette::HighlightedText);
        for (int size : {16, 24, 32}) {
            mark.addPixmap(DrawVerdictMark(fate, size));
            mark.addPixmap(DrawVerdictMark(fate, size, selected), QIcon::Selected);
        }
    }
    return mark;
}

TListView::TListView(QWidget* parent) : QTreeView(parent), model_(new Model(this))
{
    model_->LayOut = [this] { executeDelayedItemsLayout(); };
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    // The column rule may make a column as narrow as the list asks for.
    header()->setMinimumSectionSize(0);
}

TListView::~TListView()
{
    setModel(nullptr);  // the view lets go of the rows before they go
    model_->LayOut = nullptr;
}

const ovrilo::RowStore& TListView::Rows() const
{
    return model_->Rows();
}

void TListView::setColumnCount(int columns)
{
    columns = std::max(columns, 1);
    if (columns == model_->Columns()) return;
    model_->SetColumns(columns);
}

int TListView::columnCount() const
{
    return model_->Columns();
}

void TListView::setHeaderLabels(const QStringList& labels)
{
    if (labels.size() > columnCount()) setColumnCount(static_cast<int>(labels.size()));
    model_->SetLabels(labels);
}

QString TListView::HeaderText(int column) const
{
    return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

void TListView::AddRow(const std::string& caption, const std::vector<std::string>& subItems)
{
    std::vector<QByteArray> utf8{Q(caption).toUtf8()};
    for (const std::string& subItem : subItems) utf8.push_back(Q(subItem).toUtf8());
    std::vector<std::string_view> texts;
    for (const QByteArray& text : utf8)
        texts.emplace_back(text.constData(), static_cast<size_t>(text.size()));
    model_->Append(texts, false, {});
}

void TListView::AddUtf8Row(const std::vector<std::string_view>& cells, bool checked,
                           const ovrilo::RowPayload& payload)
{
    model_->Append(cells, checked, payload);
}

ovrilo::RowPayload TListView::Payload(int row) const
{
    return Rows().Payload(Index(row));
}

int TListView::RowOfNumber(int number) const
{
    return Rows().FindNumber(number);
}

int TListView::PlaceOfNumber(int number) const
{
    return Rows().PlaceOfNumber(number);
}

QString TListView::RowToolTip(int row) const
{
    Index(row);
    return ToolTipOf ? ToolTipOf(row) : QString();
}

// The selection and the current row are the view's, among the rows it shows; rows still
// on their way come after all of those and change neither.
std::vector<int> TListView::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TListView::CurrentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TListView::SelectOnly(int row)
{
    ShowAddedRows();
    selectionModel()->setCurrentIndex(
        model_->index(Index(row), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TListView::ShowAddedRows()
{
    model_->ShowAdded();
}

void TListView::paintEvent(QPaintEvent* event)
{
    QElapsedTimer paint;
    paint.start();
    QTreeView::paintEvent(event);
    model_->Painted(paint.nsecsElapsed());
}

int TListView::Index(int row) const
{
    // A row that is not there fails like any list index, instead of reading past the rows.
    if (row < 0 || row >= Count()) throw EListError(row);
    return row;
}

int TListView::Count() const
{
    return Rows().Count();
}

bool TListView::Checked(int row) const
{
    return Rows().Checked(Index(row));
}

void TListView::SetChecked(int row, bool checked)
{
    model_->SetChecked(Index(row), checked);
}

void TListView::SetCheckedByHand(int row, bool checked)
{
    model_->SetChecked(Index(row), checked, true);
}

bool TListView::CheckedByHand(int row) const
{
    return Rows().CheckedByHand(Index(row));
}

void TListView::SetVerdict(int row, const ovrilo::TriageVerdict& verdict)
{
    model_->SetVerdict(Index(row), verdict);
}

ovrilo::TriageVerdict TListView::Verdict(int row) const
{
    return Rows().Verdict(Index(row));
}

std::string TListView::Caption(int row) const
{
    return Bytes(CaptionText(row));
}

std::string TListView::SubItem(int row, int index) const
{
    return Bytes(SubItemText(row, index));
}

QString TListView::CaptionText(int row) const
{
    return model_->Cell(Index(row), 0);
}

QString TListView::SubItemText(int row, int index) const
{
    Index(row);
    // Only the columns.
    if (index < 0 || index + 1 >= columnCount()) return {};
    return model_->Cell(row, index + 1);
}

void TListView::Delete(int row)
{
    TakeRow(row);
}

TListView::TakenRow TListView::TakeRow(int row)
{
    return model_->Take(Index(row));
}

std::string_view TListView::TakenCell(const TakenRow& row, int column) const
{
    return Rows().TakenCell(row, column);
}

ovrilo::RowPayload TListView::TakenPayload(const TakenRow& row) const
{
    return Rows().TakenPayload(row);
}

ovrilo::TriageVerdict TListView::TakenVerdict(const TakenRow& row) const
{
    return Rows().TakenVerdict(row);
}

void TListView::PutRow(int at, const TakenRow& row)
{
    if (!Rows().Holds(row)) throw Exception("The row belongs to rows that were cleared");
    if (at < 0 || at > Count()) throw EListError(at);
    model_->Put(at, row);
}

void TListView::ClearRows()
{
    model_->Clear();
}

void TListView::keyPressEvent(QKeyEvent* event)
{
    ShowAddedRows();  // the key acts on every row there is
    if (OnKeyDown) {
        uint16_t key = VirtualKey(event->key());
        const Qt::KeyboardModifiers shift = event->modifiers();
        Guard([&] { OnKeyDown(key, shift); });
    }
    QTreeView::keyPressEvent(event);
}

TStatusBar::TStatusBar(QWidget* parent)
    : QStatusBar(parent), panel0_(new QLabel(this)), panel1_(new QLabel(this))
{
    setSizeGripEnabled(true);
    panel0_->setFixedWidth(kPanel0Width);
    panel0_->setFrameShape(QFrame::Panel);
    panel0_->setFrameShadow(QFrame::Sunken);
    panel1_->setFrameShape(QFrame::Panel);
    panel1_->setFrameShadow(QFrame::Sunken);
    addWidget(panel0_);
    addWidget(panel1_, 1);
}

void TStatusBar::SetPanelText(int panel, const std::string& big5)
{
    QLabel* label = Panel(panel);
    label->setText(Q(big5));
}

QString TStatusBar::PanelText(int panel) const
{
    return Panel(panel)->text();
}

void TListBoxLines::LoadFromFile(const std::string& path)
{
    const std::string bytes = ovrilo::ReadWholeFile(path);
    encoding_ = ovrilo::DetectAccountFileEncoding(bytes);
    // A byte-order mark stays part of the first line's bytes, as it always was; it only
    // says how the file is encoded, and Shown() leaves it out.
    lines_ = ovrilo::SplitLines(bytes);
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

namespace {
// The edit keeps "\n" between lines; the file has CR LF.
std::string ToCrLf(const std::string& lf)
{
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
}  // namespace

QString TMemo::FileText() const
{
    QString text = toPlainText();
    text.replace(QChar(kNulPicture), QChar(u'\0'));
    return text;
}

std::string TMemo::TextBytes() const
{
    if (encoding_ == ovrilo::AccountFileEncoding::Utf8) return ToCrLf(FileText().toStdString());
    return ToCrLf(Bytes(FileText()));
}

void TMemo::LoadFromFile(const std::string& path)
{
    const std::string bytes = ovrilo::ReadWholeFile(path);
    const ovrilo::AccountFileEncoding encoding = ovrilo::DetectAccountFileEncoding(bytes);
    const bool byteOrderMark = bytes.starts_with(ovrilo::kUtf8ByteOrderMark);
    std::string text = ovrilo::ToMemoText(ovrilo::WithoutByteOrderMark(bytes));
    if (text.size() > kCapacityBytes) throw Exception("Text exceeds memo capacity");
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf += text[i];
    }
    QString shown = QFromFile(lf, encoding);
    shown.replace(QChar(u'\0'), QChar(kNulPicture));
    encoding_ = encoding;
    byteOrderMark_ = byteOrderMark;
    if (shown == toPlainText()) return;
    setPlainText(shown);
}

void TMemo::SaveToFile(const std::string& path)
{
    ovrilo::AccountFileEncoding encoding = encoding_;
    std::string bytes = ToCrLf(FileBytesStrict(FileText(), encoding));
    if (byteOrderMark_) bytes.insert(0, ovrilo::kUtf8ByteOrderMark);
    ovrilo::SaveWholeFile(path, bytes);
    // Saved as UTF-8 once, the file is read as UTF-8 from then on.
    encoding_ = encoding;
}

}  // namespace tk
