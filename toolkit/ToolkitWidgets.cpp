// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitWidgets.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimerEvent>
#include <algorithm>
#include <cstring>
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

// The list's rows as the view sees them: the first shown_ rows of the list.
class TListView::Model : public QAbstractTableModel {
public:
    explicit Model(TListView* list) : QAbstractTableModel(list), list_(list) {}

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : list_->shown_;
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : list_->columns_;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= list_->shown_) return {};
        switch (role) {
            case Qt::DisplayRole:
                return list_->Cell(index.row(), index.column());
            case Qt::CheckStateRole:
                if (index.column() != 0) return {};
                return static_cast<int>(list_->rows_[static_cast<size_t>(index.row())].checked
                                            ? Qt::Checked
                                            : Qt::Unchecked);
            case Qt::ToolTipRole:
                if (!list_->ToolTipOf) return {};
                return list_->ToolTipOf(index.row());
            default:
                return {};
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 ||
            index.row() >= list_->shown_)
            return false;
        list_->rows_[static_cast<size_t>(index.row())].checked =
            static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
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
        if (section < list_->labels_.size()) return list_->labels_[section];
        return QString::number(section + 1);
    }

    // The list changes its rows between these.
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;
    void ColumnsChanged() { emit headerDataChanged(Qt::Horizontal, 0, list_->columns_ - 1); }
    void RowChanged(int row)
    {
        emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
    }

private:
    TListView* list_;
};

namespace {
// The rows' texts go into blocks of this size (a larger text set gets a block of its own):
// large enough that a block costs one allocation for hundreds of rows, and that the
// allocator hands it back to the system when the list is cleared.
constexpr size_t kTextBlockBytes = 256 * 1024;
}  // namespace

TListView::TListView(QWidget* parent) : QTreeView(parent), model_(new Model(this))
{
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
}

void TListView::setColumnCount(int columns)
{
    columns = std::max(columns, 1);
    if (columns == columns_) return;
    ShowAddedRows();
    model_->beginResetModel();
    columns_ = columns;
    model_->endResetModel();
}

void TListView::setHeaderLabels(const QStringList& labels)
{
    if (labels.size() > columns_) setColumnCount(static_cast<int>(labels.size()));
    labels_ = labels;
    model_->ColumnsChanged();
}

QString TListView::HeaderText(int column) const
{
    return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

const char* TListView::Store(const std::vector<std::string_view>& texts)
{
    size_t bytes = sizeof(uint32_t);
    for (std::string_view text : texts) bytes += sizeof(uint32_t) + text.size();
    if (blocks_.empty() || blockSize_ - blockUsed_ < bytes) {
        blockSize_ = std::max(bytes, kTextBlockBytes);
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* const begin = blocks_.back().get() + blockUsed_;
    char* at = begin;
    const auto put = [&at](uint32_t n) {
        std::memcpy(at, &n, sizeof n);
        at += sizeof n;
    };
    put(static_cast<uint32_t>(texts.size()));
    for (std::string_view text : texts) {
        put(static_cast<uint32_t>(text.size()));
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    blockUsed_ += bytes;
    return begin;
}

std::string_view TListView::Text(const char* texts, int index)
{
    uint32_t count = 0;
    std::memcpy(&count, texts, sizeof count);
    const char* at = texts + sizeof count;
    if (index < 0 || static_cast<uint32_t>(index) >= count) return {};
    for (;;) {
        uint32_t length = 0;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        if (index-- == 0) return {at, length};
        at += length;
    }
}

QString TListView::Cell(int row, int column) const
{
    const std::string_view text = Text(rows_[static_cast<size_t>(row)].texts, column);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void TListView::Append(const std::vector<std::string_view>& texts, bool checked, qint64 value)
{
    rows_.push_back(Row{Store(texts), value, checked});
    if (!addTimer_.isActive()) addTimer_.start(addDelayMs_, Qt::PreciseTimer, this);
}

void TListView::AddRow(const std::string& caption, const std::vector<std::string>& subItems)
{
    std::vector<QByteArray> utf8{Q(caption).toUtf8()};
    for (const std::string& subItem : subItems) utf8.push_back(Q(subItem).toUtf8());
    std::vector<std::string_view> texts;
    for (const QByteArray& text : utf8)
        texts.emplace_back(text.constData(), static_cast<size_t>(text.size()));
    texts.resize(static_cast<size_t>(columns_));
    Append(texts, false, 0);
}

void TListView::AddUtf8Row(const std::vector<std::string_view>& cells, bool checked,
                           const std::vector<std::string_view>& hidden, qint64 value)
{
    // The cells fill the columns; the hidden texts come after all of them.
    std::vector<std::string_view> texts(cells.begin(), cells.end());
    texts.resize(static_cast<size_t>(columns_));
    texts.insert(texts.end(), hidden.begin(), hidden.end());
    Append(texts, checked, value);
}

qint64 TListView::RowValue(int row) const
{
    return rows_[static_cast<size_t>(Index(row))].value;
}

std::string TListView::HiddenText(int row, int index) const
{
    if (index < 0) return {};
    return std::string(Text(rows_[static_cast<size_t>(Index(row))].texts, columns_ + index));
}

QString TListView::RowToolTip(int row) const
{
    Index(row);
    return ToolTipOf ? ToolTipOf(row) : QString();
}

std::vector<int> TListView::SelectedRows() const
{
    ShowAddedRows();
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TListView::CurrentRow() const
{
    ShowAddedRows();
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

void TListView::ShowAddedRows() const
{
    addTimer_.stop();
    const int count = static_cast<int>(rows_.size());
    if (shown_ >= count) return;
    auto* self = const_cast<TListView*>(this);
    QElapsedTimer layout;
    layout.start();
    // One insertion: one layout and one repaint for the whole burst.
    self->model_->beginInsertRows({}, shown_, count - 1);
    shown_ = count;
    self->model_->endInsertRows();
    self->executeDelayedItemsLayout();
    // Showing a burst, its layout and the repaint after it (as long as the last one
    // took), takes at most a fortieth of the time between two of them.
    const qint64 ms = 40 * (layout.nsecsElapsed() + paintNs_) / 1000000;
    addDelayMs_ = static_cast<int>(std::clamp<qint64>(ms, kAddDelayMs, kMaxAddDelayMs));
}

void TListView::paintEvent(QPaintEvent* event)
{
    QElapsedTimer paint;
    paint.start();
    QTreeView::paintEvent(event);
    paintNs_ = paint.nsecsElapsed();
}

void TListView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == addTimer_.timerId())
        ShowAddedRows();
    else
        QTreeView::timerEvent(event);
}

int TListView::Index(int row) const
{
    // A row that is not there fails like any list index, instead of reading past the rows.
    if (row < 0 || row >= static_cast<int>(rows_.size())) throw EListError(row);
    return row;
}

int TListView::Count() const
{
    return static_cast<int>(rows_.size());
}

bool TListView::Checked(int row) const
{
    return rows_[static_cast<size_t>(Index(row))].checked;
}

void TListView::SetChecked(int row, bool checked)
{
    rows_[static_cast<size_t>(Index(row))].checked = checked;
    if (row < shown_) model_->RowChanged(row);
}

std::string TListView::Caption(int row) const
{
    return Bytes(Cell(Index(row), 0));
}

std::string TListView::SubItem(int row, int index) const
{
    return Bytes(SubItemText(row, index));
}

QString TListView::CaptionText(int row) const
{
    return Cell(Index(row), 0);
}

QString TListView::SubItemText(int row, int index) const
{
    Index(row);
    // Only the columns: the hidden texts after them are not sub-items.
    if (index < 0 || index + 1 >= columns_) return {};
    return Cell(row, index + 1);
}

void TListView::Delete(int row)
{
    TakeRow(row);
}

TListView::TakenRow TListView::TakeRow(int row)
{
    ShowAddedRows();
    Index(row);
    TakenRow taken;
    taken.texts_ = rows_[static_cast<size_t>(row)].texts;
    taken.value_ = rows_[static_cast<size_t>(row)].value;
    taken.generation_ = generation_;
    model_->beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    shown_ = static_cast<int>(rows_.size());
    model_->endRemoveRows();
    return taken;
}

std::string_view TListView::TakenText(const TakenRow& row, int index) const
{
    if (row.generation_ != generation_ || row.texts_ == nullptr) return {};
    return Text(row.texts_, index);
}

void TListView::PutRow(int at, const TakenRow& row)
{
    if (row.generation_ != generation_ || row.texts_ == nullptr)
        throw Exception("The row belongs to rows that were cleared");
    ShowAddedRows();
    if (at < 0 || at > Count()) throw EListError(at);
    model_->beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, Row{row.texts_, row.value_, false});
    shown_ = static_cast<int>(rows_.size());
    model_->endInsertRows();
}

void TListView::ClearRows()
{
    addTimer_.stop();
    model_->beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    shown_ = 0;
    blocks_.clear();
    blockUsed_ = 0;
    blockSize_ = 0;
    ++generation_;
    model_->endResetModel();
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
