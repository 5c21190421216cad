// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitWidgets.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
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

TListView::TListView(QWidget* parent) : QTreeWidget(parent)
{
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
    qDeleteAll(added_);  // the view owns only the rows it was given
}

void TListView::AddRow(const std::string& caption, const std::vector<std::string>& subItems)
{
    auto* item = new QTreeWidgetItem();
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
    item->setCheckState(0, Qt::Unchecked);
    item->setText(0, Q(caption));
    for (size_t k = 0; k < subItems.size(); ++k)
        item->setText(static_cast<int>(k + 1), Q(subItems[k]));
    added_.append(item);
    if (!addTimer_.isActive()) addTimer_.start(addDelayMs_, Qt::PreciseTimer, this);
}

QTreeWidgetItem* TListView::MakeRow(const QString& caption, const QStringList& subItems,
                                    const QVariant& data, const QString& toolTip, bool checked)
{
    auto* item = new QTreeWidgetItem();
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    item->setText(0, caption);
    for (qsizetype k = 0; k < subItems.size(); ++k)
        item->setText(static_cast<int>(k + 1), subItems[k]);
    item->setData(0, Qt::UserRole, data);
    for (int column = 0; column <= static_cast<int>(subItems.size()); ++column)
        item->setToolTip(column, toolTip);
    return item;
}

QTreeWidgetItem* TListView::MakeRow(const std::string& caption,
                                    const std::vector<std::string>& subItems, const QVariant& data,
                                    const QString& toolTip, bool checked)
{
    QStringList texts;
    for (const std::string& subItem : subItems) texts.append(Q(subItem));
    return MakeRow(Q(caption), texts, data, toolTip, checked);
}

void TListView::AddRow(const std::string& caption, const std::vector<std::string>& subItems,
                       const QVariant& data, const QString& toolTip, bool checked)
{
    added_.append(MakeRow(caption, subItems, data, toolTip, checked));
    if (!addTimer_.isActive()) addTimer_.start(addDelayMs_, Qt::PreciseTimer, this);
}

void TListView::InsertRow(int at, const std::string& caption,
                          const std::vector<std::string>& subItems, const QVariant& data,
                          const QString& toolTip, bool checked)
{
    ShowAddedRows();
    if (at < 0 || at > topLevelItemCount()) throw EListError(at);
    insertTopLevelItem(at, MakeRow(caption, subItems, data, toolTip, checked));
}

void TListView::AddRow(const QString& caption, const QStringList& subItems, const QVariant& data,
                       const QString& toolTip, bool checked)
{
    added_.append(MakeRow(caption, subItems, data, toolTip, checked));
    if (!addTimer_.isActive()) addTimer_.start(addDelayMs_, Qt::PreciseTimer, this);
}

void TListView::InsertRow(int at, const QString& caption, const QStringList& subItems,
                          const QVariant& data, const QString& toolTip, bool checked)
{
    ShowAddedRows();
    if (at < 0 || at > topLevelItemCount()) throw EListError(at);
    insertTopLevelItem(at, MakeRow(caption, subItems, data, toolTip, checked));
}

QVariant TListView::RowData(int row) const
{
    return Row(row)->data(0, Qt::UserRole);
}

QString TListView::RowToolTip(int row) const
{
    return Row(row)->toolTip(0);
}

std::vector<int> TListView::SelectedRows() const
{
    ShowAddedRows();
    std::vector<int> rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

int TListView::CurrentRow() const
{
    ShowAddedRows();
    QTreeWidgetItem* current = currentItem();
    return current ? indexOfTopLevelItem(current) : -1;
}

void TListView::SelectOnly(int row)
{
    setCurrentItem(Row(row), 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TListView::ShowAddedRows() const
{
    addTimer_.stop();
    if (added_.isEmpty()) return;
    const QList<QTreeWidgetItem*> rows = std::exchange(added_, {});
    auto* self = const_cast<TListView*>(this);
    QElapsedTimer layout;
    layout.start();
    // One insertion: one layout and one repaint for the whole burst.
    self->addTopLevelItems(rows);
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
    QTreeWidget::paintEvent(event);
    paintNs_ = paint.nsecsElapsed();
}

void TListView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == addTimer_.timerId())
        ShowAddedRows();
    else
        QTreeWidget::timerEvent(event);
}

int TListView::Index(int row) const
{
    ShowAddedRows();
    // A row that is not there fails like any list index, instead of a null item.
    if (row < 0 || row >= topLevelItemCount()) throw EListError(row);
    return row;
}

QTreeWidgetItem* TListView::Row(int row) const
{
    return topLevelItem(Index(row));
}

int TListView::Count() const
{
    ShowAddedRows();
    return topLevelItemCount();
}

bool TListView::Checked(int row) const
{
    ShowAddedRows();
    return Row(row)->checkState(0) == Qt::Checked;
}

void TListView::SetChecked(int row, bool checked)
{
    ShowAddedRows();
    Row(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

std::string TListView::Caption(int row) const
{
    ShowAddedRows();
    return Bytes(Row(row)->text(0));
}

std::string TListView::SubItem(int row, int index) const
{
    ShowAddedRows();
    return Bytes(Row(row)->text(index + 1));
}

QString TListView::CaptionText(int row) const
{
    ShowAddedRows();
    return Row(row)->text(0);
}

QString TListView::SubItemText(int row, int index) const
{
    ShowAddedRows();
    return Row(row)->text(index + 1);
}

void TListView::Delete(int row)
{
    ShowAddedRows();
    delete takeTopLevelItem(Index(row));
}

void TListView::ClearRows()
{
    addTimer_.stop();
    qDeleteAll(std::exchange(added_, {}));
    clear();
}

void TListView::keyPressEvent(QKeyEvent* event)
{
    ShowAddedRows();  // the key acts on every row there is
    if (OnKeyDown) {
        uint16_t key = VirtualKey(event->key());
        const Qt::KeyboardModifiers shift = event->modifiers();
        Guard([&] { OnKeyDown(key, shift); });
    }
    QTreeWidget::keyPressEvent(event);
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
    lines_ = ovrilo::SplitLines(ovrilo::ReadWholeFile(path));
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
    return ToCrLf(Bytes(FileText()));
}

void TMemo::LoadFromFile(const std::string& path)
{
    std::string text = ovrilo::ToMemoText(ovrilo::ReadWholeFile(path));
    if (text.size() > kCapacityBytes) throw Exception("Text exceeds memo capacity");
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf += text[i];
    }
    QString shown = QLossless(lf);
    shown.replace(QChar(u'\0'), QChar(kNulPicture));
    if (shown == toPlainText()) return;
    setPlainText(shown);
}

void TMemo::SaveToFile(const std::string& path) const
{
    const std::string bytes = ToCrLf(EncodeStrict(FileText()));
    ovrilo::SaveWholeFile(path, bytes);
}

}  // namespace tk
