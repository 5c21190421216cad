// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RecordWindow.h"

#include <QAbstractTableModel>
#include <QChar>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/DeletionRecordFile.h"
#include "core/Errors.h"
#include "toolkit/ToolkitText.h"

namespace {

// Reads the deletion record on a worker thread, lists its entries and filters them by what the
// user types. Open starts the reader, which hands its finished lines to Loaded through a queued
// call, so the reader thread touches neither widgets nor model. Loaded and every edit of the
// search field go through StartSearch, which resets the search state and starts a timer;
// SearchSlice then works through the raw lines in short turns and gives the model the matching
// indices at the end. The model parses a line only when its row is asked for, so rows, matches and
// entries all refer back to one shared Lines object.
const char* const kLimitKey = "DeletionRecord/MaxMegabytes";
// Bounds both the spin box and the value read back from the settings, so the two cannot disagree
// about the largest limit.
constexpr int kMaxMegabytes = 4096;

// QSettings cannot be copied, so the object has to be built in the return statement itself.
QSettings ProgramSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ovrilo"),
                     QStringLiteral("ovrilo"));
}

// The length is passed along because a string_view need not end in a zero byte.
QString Utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Simple Unicode case folding, one code point at a time: what QString::toCaseFolded does
// ("MÜLLER" and "Müller", "ΣΊΣΥΦΟΣ" and "σίσυφος" alike), ASCII without a table look-up.
char32_t Fold(char32_t c)
{
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return QChar::toCaseFolded(c);
}

// Returns -1 for anything that is no hex digit, which FoldField tests before it combines two
// digits.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Puts the value of record field `field` (escaped UTF-8, as the line holds it) into `out`
// as the user sees it, case-folded: escapes undone, so that a search never meets the "t"
// of a "\t"; bytes that are no UTF-8 become U+FFFD. `out` is the caller's, so that a
// search of 100,000 lines allocates nothing per line.
void FoldField(std::string_view field, std::u32string& out)
{
    out.clear();
    const size_t n = field.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(field[i]);
        // A backslash that is the field's last byte has nothing to escape; it falls through to the
        // ASCII branch and stands for itself.
        if (b == '\\' && i + 1 < n) {
            const char e = field[i + 1];
            char32_t c = 0;
            size_t used = 2;
            if (e == 't')
                c = '\t';
            else if (e == 'n')
                c = '\n';
            else if (e == 'r')
                c = '\r';
            else if (e == 'x' && i + 3 < n && HexValue(field[i + 2]) >= 0 &&
                     HexValue(field[i + 3]) >= 0) {
                // The two digits give a code point, not a byte of a UTF-8 sequence: "\x1B" becomes
                // 1 * 16 + 11 = 27. When the digits are missing or wrong, the branch below keeps
                // the "x" and uses up two bytes only.
                c = static_cast<char32_t>(HexValue(field[i + 2]) * 16 + HexValue(field[i + 3]));
                used = 4;
            } else
                c = static_cast<unsigned char>(e);  // "\\", and any other as it stands
            out.push_back(Fold(c));
            i += used;
            continue;
        }
        if (b < 0x80) {
            out.push_back(Fold(b));
            ++i;
            continue;
        }
        // The sequence length follows from the lead byte. Continuation bytes, 0xC0, 0xC1 and 0xF5
        // upwards give 0. As 0xC0 and 0xC1 could only begin overlong two-byte forms, the overlong
        // check below needs to look at lengths 3 and 4 alone.
        const size_t length = b >= 0xC2 && b < 0xE0   ? 2
                              : b >= 0xE0 && b < 0xF0 ? 3
                              : b >= 0xF0 && b < 0xF5 ? 4
                                                      : 0;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
        // "Ü" (C3 9C) that leaves 3, and the loop makes (3 << 6) | 0x1C = 0xDC, which Fold turns
        // into 0xFC, "ü".
        char32_t c = length == 0 ? 0 : b & (0x7Fu >> length);
        bool whole = length != 0 && i + length <= n;
        for (size_t k = 1; whole && k < length; ++k) {
            const auto t = static_cast<unsigned char>(field[i + k]);
            // The first byte that is no continuation ends the loop; c is then meaningless and is
            // not used.
            whole = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms and surrogates are no UTF-8 either.
        if (whole && ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) || c > 0x10FFFF ||
                      (c >= 0xD800 && c <= 0xDFFF)))
            whole = false;
        // Only one byte is skipped, so decoding picks up again at the very next one: E4 followed
        // by "A" gives U+FFFD and then "a", and the letter is not lost.
        if (!whole) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(Fold(c));
        i += length;
    }
}

// Whether record field `field` holds `needle` (case-folded), in any case. `asciiNeedle` is
// the needle's bytes when it is all ASCII: a field of plain ASCII (most senders) is then
// compared byte for byte, with no folding table.
bool Holds(std::string_view field, std::u32string_view needle, std::string_view asciiNeedle,
           std::u32string& folded)
{
    if (needle.size() > field.size()) return false;  // a code point is one byte or more
    const bool plain = std::none_of(field.begin(), field.end(), [](char c) {
        return c == '\\' || static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain) {
        if (asciiNeedle.size() != needle.size()) return false;  // no ASCII folds into it
        // Only the field's side is folded here, since the needle was folded when the search began.
        return std::search(field.begin(), field.end(), asciiNeedle.begin(), asciiNeedle.end(),
                           [](char a, char b) { return static_cast<char>(Fold(a)) == b; }) !=
               field.end();
    }
    FoldField(field, folded);
    return std::u32string_view(folded).find(needle) != std::u32string_view::npos;
}

// Field `index` of a record line, as written (escaped).
std::string_view Field(std::string_view line, int index)
{
    // Skips one tab per preceding field; a line with too few tabs yields an empty view. In
    // "a<tab>bc<tab>d", index 1 starts at 2 and the next tab is at 4, so the length is 2.
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return {};
        start = tab + 1;
    }
    // For the last field find returns npos; npos - start is still longer than what remains, and
    // substr cuts it to the end of the line.
    return line.substr(start, line.find('\t', start) - start);
}

// The fields the search goes through.
constexpr int kFromField = 9;
// Both indices count from 0, so ten tabs come before this field. They must match the order in
// which the record's lines are written.
constexpr int kSubjectField = 10;

}  // namespace

ovrilo::RecordLimits RecordLimitsSetting()
{
    ovrilo::RecordLimits limits;
    const qlonglong mb =
        ProgramSettings()
            .value(kLimitKey, static_cast<qlonglong>(ovrilo::kDefaultRecordMegabytes))
            .toLongLong();
    // Clamped first, because the settings file can hold any number; text that is no number reads
    // as 0 and becomes 1. The shift turns megabytes into bytes and needs the 64-bit type: 4096 <<
    // 20 is 4294967296, one more than 32 bits can hold.
    limits.maxBytes = static_cast<uint64_t>(std::clamp<qlonglong>(mb, 1, kMaxMegabytes)) << 20;
    return limits;
}

// The record as read: its bytes and its entries' lines, newest first.
struct TRecordWindow::Lines {
    std::string bytes;
    // Offsets into bytes rather than pointers, so they stay right wherever the string's buffer
    // lies. At returns a view that lives only as long as this object.
    struct Line {
        size_t start;
        size_t length;
    };
    std::vector<Line> lines;
    std::string_view At(size_t i) const
    {
        return std::string_view(bytes).substr(lines[i].start, lines[i].length);
    }
};

// A flat table over the shared lines: a view row is an index into shown, and shown holds an index
// into lines->lines. Both are replaced together in Set, so that no index refers to another
// record's lines.
class TRecordWindow::Model : public QAbstractTableModel {
public:
    explicit Model(QObject* parent) : QAbstractTableModel(parent) {}

    // Starts as an empty record, not null, so that counting and searching work before anything has
    // been loaded.
    std::shared_ptr<const Lines> lines = std::make_shared<Lines>();
    std::vector<int> shown;  // indices into lines->lines

    void Set(std::shared_ptr<const Lines> all, std::vector<int> rows)
    {
        beginResetModel();
        lines = std::move(all);
        shown = std::move(rows);
        // After a reset the same row number may mean a different line, so the parsed entry must
        // not be reused.
        cachedRow_ = -1;
        endResetModel();
    }
    // Keeps the last parsed row, because a view asks for the five columns one by one and would
    // otherwise parse the line each time. The caller checks the range. The reference is
    // overwritten by the next call for another row, so copy the entry to keep it.
    const ovrilo::DeletionEntry& Entry(int row) const
    {
        if (row != cachedRow_) {
            cached_ = ovrilo::ParseDeletionLine(lines->At(static_cast<size_t>(shown[row])))
                          .value_or(ovrilo::DeletionEntry{});
            cachedRow_ = row;
        }
        return cached_;
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent means children of a cell, which a table does not have; without this a
        // tree view would find the rows nested again.
        return parent.isValid() ? 0 : static_cast<int>(shown.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount({})) return {};
        const ovrilo::DeletionEntry& e = Entry(index.row());
        switch (index.column()) {
            case 0:
                // Nineteen characters is the length of a form such as 2024-05-01T12:30:00; the
                // rest is cut here, while ShowEntry gives the text in full.
                return Utf8(ovrilo::RecordTime(e.when, e.offsetSeconds))
                    .left(19)
                    .replace(u'T', u' ');
            case 1:
                return Utf8(e.from);
            case 2:
                return Utf8(e.subject);
            case 3:
                return Utf8(e.account);
            default:
                return e.status == ovrilo::kConfirmed ? tk::T("已刪除") : tk::T("伺服器未確認");
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
            case 0:
                return tk::T("時間");
            case 1:
                return tk::T("寄件人");
            case 2:
                return tk::T("主旨");
            case 3:
                return tk::T("帳號");
            default:
                return tk::T("狀態");
        }
    }

private:
    // Mutable because data() is const yet fills the cache; -1 matches no row.
    mutable int cachedRow_ = -1;
    mutable ovrilo::DeletionEntry cached_;
};

TRecordWindow::TRecordWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("RecordWindow"));
    setWindowTitle(tk::T("刪除紀錄"));
    setWindowModality(Qt::NonModal);
    resize(760, 520);

    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(tk::T("搜尋寄件人或主旨"));
    search->setClearButtonEnabled(true);

    // Must exist before ShowStatus at the end, which asks it for the counts.
    model_ = new Model(this);
    list = new QTreeView(this);
    list->setObjectName(QStringLiteral("entries"));
    list->setModel(model_);
    list->setRootIsDecorated(false);
    // Lets the view take one row's height for all instead of measuring each, which matters with
    // very long records.
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->resizeSection(0, 140);
    list->header()->resizeSection(1, 200);
    list->header()->resizeSection(2, 240);
    list->installEventFilter(this);
    search->installEventFilter(this);

    details = new QPlainTextEdit(this);
    details->setObjectName(QStringLiteral("details"));
    details->setReadOnly(true);
    details->setMaximumHeight(190);
    details->hide();

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    auto* limitCaption = new QLabel(tk::T("大小上限(MB):"), this);
    limit = new QSpinBox(this);
    limit->setObjectName(QStringLiteral("limit"));
    limit->setRange(1, kMaxMegabytes);
    // Set before valueChanged is connected below, so that opening the window does not write the
    // setting back.
    limit->setValue(static_cast<int>(RecordLimitsSetting().maxBytes >> 20));
    limitCaption->setBuddy(limit);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status, 1);
    bottom->addWidget(limitCaption);
    bottom->addWidget(limit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(list, 1);
    layout->addWidget(details);
    layout->addLayout(bottom);

    // With an interval of 0 the timer fires whenever the event queue has been dealt with, which is
    // what puts the slices between the window's events.
    filterTimer_.setInterval(0);
    connect(&filterTimer_, &QTimer::timeout, this, [this] { SearchSlice(); });
    connect(search, &QLineEdit::textChanged, this, [this] { StartSearch(); });
    connect(limit, &QSpinBox::valueChanged, this, [](int mb) {
        // Applied when the record is next appended to: the oldest lines go first.
        ProgramSettings().setValue(kLimitKey, mb);
    });
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    ShowStatus();
}

TRecordWindow::~TRecordWindow()
{
    // The reader posts to this window: it must be done before the window goes.
    if (reader_.joinable()) reader_.join();
}

void TRecordWindow::Open(const std::string& path)
{
    // Waits for an earlier read to finish: assigning to a std::thread that is still joinable would
    // end the program.
    if (reader_.joinable()) reader_.join();
    // The earlier reader may already have queued its result. With two quick calls, the result
    // numbered 1 arrives when generation_ is 2, and Loaded drops it.
    const unsigned generation = ++generation_;
    loading_ = true;
    ShowStatus();
    reader_ = std::thread([this, path, generation] {
        auto read = std::make_shared<Lines>();
        QString failure;
        try {
            read->bytes = ovrilo::ReadDeletionRecord(path);
            const std::string_view bytes = read->bytes;
            size_t start = 0;
            while (start < bytes.size()) {
                const size_t lf = bytes.find('\n', start);
                // A last line without its LF was cut short by a crash: no entry.
                if (lf == std::string_view::npos) break;
                // A line that does not parse is left out, so it counts neither as an entry nor as
                // a match.
                if (ovrilo::ParseDeletionLine(bytes.substr(start, lf - start)))
                    read->lines.push_back({start, lf - start});
                start = lf + 1;
            }
            // New entries are appended to the file, so reversing the order puts the newest first;
            // the offsets themselves stay valid.
            std::reverse(read->lines.begin(), read->lines.end());
        } catch (const Exception& e) {
            failure = Utf8(e.Message());
        }
        // The queued connection makes Loaded run on the window's thread, and the captured
        // shared_ptr keeps the lines alive until then.
        QMetaObject::invokeMethod(
            this, [this, generation, read, failure] { Loaded(generation, read, failure); },
            Qt::QueuedConnection);
    });
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    search->setFocus();
}

void TRecordWindow::Loaded(unsigned generation, std::shared_ptr<const Lines> lines, QString failure)
{
    if (generation != generation_) return;
    loading_ = false;
    failure_ = std::move(failure);
    details->hide();
    // No rows are shown until the search has run over the new lines. After a failed read the lines
    // are empty, so the former record disappears and the status line gives the reason.
    model_->Set(std::move(lines), {});
    StartSearch();
}

int TRecordWindow::EntryCount() const
{
    return static_cast<int>(model_->lines->lines.size());
}

int TRecordWindow::ShownCount() const
{
    return model_->rowCount({});
}

ovrilo::DeletionEntry TRecordWindow::ShownEntry(int row) const
{
    // The model does not check the row itself, so it is checked here before its index is used.
    if (row < 0 || row >= ShownCount()) throw EListError(row);
    return model_->Entry(row);
}

void TRecordWindow::StartSearch()
{
    // Taken as whole code points, the form FoldField produces, so that the two can be compared one
    // to one.
    const QList<uint> folded = search->text().trimmed().toCaseFolded().toUcs4();
    needle_.assign(folded.begin(), folded.end());
    asciiNeedle_.clear();
    if (std::all_of(needle_.begin(), needle_.end(), [](char32_t c) { return c < 0x80; }))
        asciiNeedle_.assign(needle_.begin(), needle_.end());
    // A search under way is dropped and begins again at the first line. The rows of the last
    // finished search stay in the list until the new one is done.
    searched_ = 0;
    matches_.clear();
    filterTimer_.start();
}

void TRecordWindow::SearchSlice()
{
    const Lines& all = *model_->lines;
    QElapsedTimer slice;
    slice.start();
    // An empty search shows every entry: the indices 0, 1, 2 and so on are filled in directly, and
    // searched_ is set to the end so that the loop is skipped.
    if (needle_.empty()) {
        matches_.resize(all.lines.size());
        std::iota(matches_.begin(), matches_.end(), 0);
        searched_ = all.lines.size();
    }
    while (searched_ < all.lines.size()) {
        // A clock read for every few hundred lines: cheap next to the search itself.
        const size_t end = std::min(all.lines.size(), searched_ + 512);
        for (; searched_ < end; ++searched_) {
            const std::string_view line = all.At(searched_);
            if (Holds(Field(line, kFromField), needle_, asciiNeedle_, folded_) ||
                Holds(Field(line, kSubjectField), needle_, asciiNeedle_, folded_))
                matches_.push_back(static_cast<int>(searched_));
        }
        // The position is kept in searched_, and the timer, still running, calls again. If time
        // runs out on the very last block, the next call finds nothing left and goes on to show
        // the result.
        if (slice.elapsed() >= kSliceMs) return;  // the rest after the window's events
    }
    filterTimer_.stop();
    // The lines stay the same and only the rows change. The vector is moved away, so it is cleared
    // afterwards to have a known state.
    model_->Set(model_->lines, std::move(matches_));
    matches_.clear();
    // The reset leaves no current row; choosing the first one lets Enter in the list open an entry
    // at once.
    if (ShownCount() > 0)
        list->selectionModel()->setCurrentIndex(
            model_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ShowStatus();
}

// Loading takes precedence over a failure, and a failure over the counts, so an old error is not
// seen while a new read is under way.
void TRecordWindow::ShowStatus()
{
    if (loading_)
        status->setText(tk::T("讀取中..."));
    else if (!failure_.isEmpty())
        status->setText(failure_);
    else
        status->setText(tk::T("共 %1 筆，顯示 %2 筆").arg(EntryCount()).arg(ShownCount()));
}

void TRecordWindow::ShowEntry(int row)
{
    const ovrilo::DeletionEntry e = ShownEntry(row);
    // This local hides the label of the same name for the rest of the method.
    const QString status = e.status == ovrilo::kConfirmed ? tk::T("已刪除") : tk::T("伺服器未確認");
    const std::pair<QString, QString> fields[] = {
        {tk::T("時間"), Utf8(ovrilo::RecordTime(e.when, e.offsetSeconds))},
        {tk::T("狀態"), status},
        // The file keeps the verdict in words grep finds in any language; the window says
        // it in the user's.
        {tk::T("原因"),
         e.verdict == ovrilo::kUntickedByHand ? tk::T("未勾選，手動刪除") : Utf8(e.verdict)},
        {tk::T("帳號"), Utf8(e.account)},
        {tk::T("主機"), Utf8(e.host)},
        {tk::T("使用者"), Utf8(e.user)},
        {tk::T("編號"), QString::number(e.number)},
        {tk::T("大小"), QString::number(e.size)},
        {tk::T("日期"), Utf8(e.date)},
        {tk::T("寄件人"), Utf8(e.from)},
        {tk::T("主旨"), Utf8(e.subject)},
        {QStringLiteral("Message-ID"), Utf8(e.messageId)},
    };
    QString text;
    for (const auto& [name, value] : fields) text += name + QStringLiteral(": ") + value + u'\n';
    // Only an account that keeps copies has this field.
    if (!e.copy.empty())
        text += tk::T("副本") + QStringLiteral(": ") +
                (e.copy == ovrilo::kNotCopiedLarger ? tk::T("未保存：大於 keep-copies 的大小")
                                                    : Utf8(e.copy)) +
                u'\n';
    details->setPlainText(text);
    details->show();
}

bool TRecordWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && watched == list && list->currentIndex().isValid()) {
            // No sorting or filtering proxy sits between view and model, so the view's row is the
            // shown row. Returning true keeps the key from the list itself.
            ShowEntry(list->currentIndex().row());
            return true;
        }
        // From the search field, Enter and Down go to the entries found.
        if ((enter || key == Qt::Key_Down) && watched == search && ShownCount() > 0) {
            list->setFocus();
            if (!list->currentIndex().isValid()) list->setCurrentIndex(model_->index(0, 0));
            return true;
        }
    }
    // Everything else goes on to the widget, including Enter in the search field when nothing was
    // found.
    return QWidget::eventFilter(watched, event);
}
