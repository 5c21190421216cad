// SPDX-License-Identifier: GPL-3.0-or-later
// The message list on its own: rows appended in a burst reach the view together, yet
// every operation of the list sees each row at once, and none is lost or comes back.

#include <gtest/gtest.h>
#include <QAccessible>
#include <QElapsedTimer>
#include <QImage>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "core/Errors.h"
#include "core/TriageVerdict.h"
#include "toolkit/ToolkitText.h"
#include "toolkit/ToolkitWidgets.h"

namespace {

// Runs the event loop for `ms`, as the waits of the POP3 client do between rows.
void RunEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.setColumnCount(3);
        list.resize(545, 353);
        list.show();
    }
    void Add(int n) { list.AddRow(" subject " + std::to_string(n), {" from", std::to_string(n)}); }
    // A message row as the main window appends it, its number in the payload too.
    void AddMessage(int n, bool checked = false)
    {
        const std::string number = std::to_string(n);
        list.AddUtf8Row({" subject " + number, " from", number}, checked,
                        {n, 100 + n, "date", "key " + number});
    }
    // What the rows look like on the screen.
    QImage Shown()
    {
        list.ShowAddedRows();
        QCoreApplication::processEvents();
        return list.viewport()->grab().toImage();
    }
    // A click on the check box of `row`, where the view draws it.
    void ClickCheckBox(int row)
    {
        list.ShowAddedRows();
        const QModelIndex index = list.model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.rect = list.visualRect(index);
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        const QRect box =
            list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
        ASSERT_TRUE(box.isValid());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
    }

    tk::TListView list;
};

TEST_F(ListViewTest, RowsReachTheViewWithoutBeingAskedFor)
{
    for (int n = 1; n <= 3; ++n) Add(n);
    RunEvents(4 * tk::TListView::kAddDelayMs);
    // Read past the list's own operations: what the view shows.
    ASSERT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.model()->index(2, 2).data().toString(), "3");
    EXPECT_EQ(list.model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(ListViewTest, OperationsSeeRowsAtOnceInOrder)
{
    Add(1);
    RunEvents(4 * tk::TListView::kAddDelayMs);
    Add(2);
    Add(3);
    Add(4);
    // No event has run since: rows 2 to 4 are still on their way to the view.
    EXPECT_EQ(list.Count(), 4);
    list.SetChecked(3, true);
    list.Delete(1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.SubItem(0, 1), "1");
    EXPECT_EQ(list.SubItem(1, 1), "3");
    EXPECT_EQ(list.Caption(2), " subject 4");
    EXPECT_TRUE(list.Checked(2));
}

TEST_F(ListViewTest, RowThatIsNotThereFailsAsAListIndex)
{
    Add(1);  // still on its way to the view: it counts
    for (int row : {-1, 1}) {
        const std::string text = "List index out of bounds (" + std::to_string(row) + ")";
        const auto failsWithIndex = [&](auto&& op) {
            try {
                op();
            } catch (const EListError& e) {
                return e.Message() == text;
            }
            return false;
        };
        EXPECT_TRUE(failsWithIndex([&] { list.Checked(row); })) << row;
        EXPECT_TRUE(failsWithIndex([&] { list.SetChecked(row, true); })) << row;
        EXPECT_TRUE(failsWithIndex([&] { list.Caption(row); })) << row;
        EXPECT_TRUE(failsWithIndex([&] { list.SubItem(row, 0); })) << row;
        EXPECT_TRUE(failsWithIndex([&] { list.Delete(row); })) << row;
    }
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(ListViewTest, ClearedRowsDoNotComeBack)
{
    Add(1);
    RunEvents(4 * tk::TListView::kAddDelayMs);
    Add(2);
    list.ClearRows();
    RunEvents(4 * tk::TListView::kAddDelayMs);
    EXPECT_EQ(list.model()->rowCount(), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ListViewTest, KeysActOnRowsStillOnTheirWay)
{
    Add(1);
    RunEvents(4 * tk::TListView::kAddDelayMs);
    list.setCurrentIndex(list.model()->index(0, 0));
    Add(2);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_End);
    ASSERT_TRUE(list.currentIndex().isValid());
    EXPECT_EQ(list.currentIndex().siblingAtColumn(2).data().toString(), "2");
}

// A row taken out comes back whole, wherever it is put, its tick cleared; one taken before
// the list was cleared cannot come back, since its texts went with the list.
TEST_F(ListViewTest, TakenRowComesBackWholeButNotIntoAClearedList)
{
    const std::string big(300 * 1024, 'x');  // more than a block of texts holds
    const std::string key("\0key", 4);
    list.AddUtf8Row({"\xe4\xb8\xbb subject", " from", "7"}, true, {7, 1234, "raw date", key});
    Add(8);
    list.AddUtf8Row({big, " from", "9"}, false);
    ovrilo::TriageVerdict junk;
    junk.fate = ovrilo::TriageFate::Junk;
    junk.cause = ovrilo::TriageCause::Blocked;
    junk.what = "spam.example";
    list.SetVerdict(0, junk);
    const tk::TListView::TakenRow row = list.TakeRow(0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.TakenCell(row, 0), "\xe4\xb8\xbb subject");
    EXPECT_EQ(list.TakenPayload(row).key, key);
    EXPECT_EQ(list.TakenVerdict(row).what, "spam.example");
    list.PutRow(2, row);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.CaptionText(2), QString::fromUtf8("\xe4\xb8\xbb subject"));
    EXPECT_EQ(list.SubItem(2, 1), "7");
    EXPECT_EQ(list.SubItemText(2, 2), "");  // past the columns: no cell
    const ovrilo::RowPayload message = list.Payload(2);
    EXPECT_EQ(message.number, 7);
    EXPECT_EQ(message.size, 1234);
    EXPECT_EQ(message.date, "raw date");
    EXPECT_EQ(message.key, key);
    EXPECT_EQ(list.Verdict(2).fate, ovrilo::TriageFate::Junk);
    EXPECT_EQ(list.Verdict(2).what, "spam.example");
    EXPECT_FALSE(list.Checked(2));
    EXPECT_EQ(list.CaptionText(1).size(), static_cast<qsizetype>(big.size()));
    EXPECT_EQ(list.model()->index(2, 0).data().toString(),
              QString::fromUtf8("\xe4\xb8\xbb subject"));

    const tk::TListView::TakenRow stale = list.TakeRow(2);
    list.ClearRows();
    EXPECT_THROW(list.PutRow(0, stale), Exception);
    EXPECT_EQ(list.TakenCell(stale, 0), "");
    EXPECT_EQ(list.Count(), 0);
}

ovrilo::TriageVerdict VerdictOf(ovrilo::TriageFate fate)
{
    ovrilo::TriageVerdict verdict;
    verdict.fate = fate;
    verdict.cause = ovrilo::TriageCause::Rule;
    verdict.ruleLine = 3;
    verdict.what = "subject contains \"offer\"";
    return verdict;
}

// The user's tick outlasts every verdict, whether he clicked the box or pressed the space
// key; the program's own tick (as a lost session's ticks come back) does not.
TEST_F(ListViewTest, TickSetByTheUserStaysWhateverVerdictArrives)
{
    for (int n = 1; n <= 3; ++n) AddMessage(n, n == 3);
    ClickCheckBox(0);
    ASSERT_TRUE(list.Checked(0));
    EXPECT_TRUE(list.CheckedByHand(0));
    list.SelectOnly(1);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Space);
    ASSERT_TRUE(list.Checked(1));
    EXPECT_TRUE(list.CheckedByHand(1));
    EXPECT_FALSE(list.CheckedByHand(2));

    for (int row = 0; row < 3; ++row) list.SetVerdict(row, VerdictOf(ovrilo::TriageFate::Junk));
    EXPECT_TRUE(list.Checked(0));
    EXPECT_TRUE(list.Checked(1));
    EXPECT_FALSE(list.Checked(2));  // the program's tick: the verdict takes it
    EXPECT_EQ(list.model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Unticked by hand, a Keep does not tick it again.
    ClickCheckBox(0);
    ASSERT_FALSE(list.Checked(0));
    list.SetVerdict(0, VerdictOf(ovrilo::TriageFate::Keep));
    EXPECT_FALSE(list.Checked(0));
    list.SetVerdict(2, VerdictOf(ovrilo::TriageFate::Keep));
    EXPECT_TRUE(list.Checked(2));
    EXPECT_EQ(list.model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // A row deleted and put back keeps its user's mark.
    list.PutRow(0, list.TakeRow(1));
    EXPECT_TRUE(list.CheckedByHand(0));
    EXPECT_FALSE(list.Checked(0));
}

// Verdicts come by message number while rows are deleted: each finds its row or none,
// also for rows still on their way to the view, which show their mark once there.
TEST_F(ListViewTest, VerdictFindsItsRowByNumberAfterDeletions)
{
    for (int n = 1; n <= 6; ++n) AddMessage(n);
    list.Delete(list.RowOfNumber(2));
    list.Delete(list.RowOfNumber(5));
    EXPECT_EQ(list.RowOfNumber(2), -1);
    EXPECT_EQ(list.RowOfNumber(6), 3);
    AddMessage(7);  // not shown yet
    ASSERT_EQ(list.RowOfNumber(7), 4);
    list.SetVerdict(list.RowOfNumber(7), VerdictOf(ovrilo::TriageFate::Keep));
    EXPECT_TRUE(list.Checked(4));
    RunEvents(4 * tk::TListView::kAddDelayMs);
    ASSERT_EQ(list.model()->rowCount(), 5);
    EXPECT_FALSE(list.model()->index(4, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(list.model()->index(4, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(list.PlaceOfNumber(5), 3);
}

// A row with a verdict shows a mark of its own for each fate and tells a screen reader
// what the window makes of it; Undecided looks exactly like a row without a verdict.
TEST_F(ListViewTest, VerdictShowsAMarkAndIsSpokenAndUndecidedLooksAsBefore)
{
    list.resize(545, 120);
    for (int n = 1; n <= 3; ++n) AddMessage(n);
    list.AccessibleTextOf = [this](int row, int column) {
        return QStringLiteral("junk: ") + list.model()->index(row, column).data().toString();
    };
    list.AccessibleDescriptionOf = [this](int row, int) {
        return QString::fromStdString(ovrilo::RecordVerdictText(list.Verdict(row)));
    };
    const QImage before = Shown();
    const QModelIndex first = list.model()->index(0, 0);
    for (int role : {Qt::DecorationRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole})
        EXPECT_FALSE(first.data(role).isValid()) << role;

    list.SetVerdict(0, VerdictOf(ovrilo::TriageFate::Undecided));
    EXPECT_EQ(Shown(), before);
    EXPECT_FALSE(first.data(Qt::AccessibleTextRole).isValid());

    list.SetVerdict(0, VerdictOf(ovrilo::TriageFate::Junk));
    EXPECT_NE(Shown(), before);  // repainted with its mark
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), "junk:  subject 1");
    EXPECT_EQ(list.model()->index(0, 2).data(Qt::AccessibleTextRole).toString(), "junk: 1");
    EXPECT_EQ(first.data(Qt::AccessibleDescriptionRole).toString(),
              "junk: rule 3, subject contains \"offer\"");
    EXPECT_FALSE(list.model()->index(0, 1).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(list.model()->index(1, 0).data(Qt::AccessibleTextRole).isValid());
    // The rows without a mark keep its room, so that the subjects stay in one column.
    const QSize room = list.iconSize().isValid() ? list.iconSize() : QSize(16, 16);
    EXPECT_FALSE(qvariant_cast<QIcon>(list.model()->index(1, 0).data(Qt::DecorationRole))
                     .pixmap(room)
                     .isNull());

    // Each fate its own picture, also in grey.
    std::vector<QImage> marks;
    for (ovrilo::TriageFate fate :
         {ovrilo::TriageFate::Keep, ovrilo::TriageFate::Junk, ovrilo::TriageFate::Unsure}) {
        const QIcon mark = tk::TListView::VerdictMark(fate);
        ASSERT_FALSE(mark.isNull());
        marks.push_back(mark.pixmap(16, 16).toImage().convertToFormat(QImage::Format_Grayscale8));
    }
    EXPECT_NE(marks[0], marks[1]);
    EXPECT_NE(marks[1], marks[2]);
    EXPECT_NE(marks[0], marks[2]);
    EXPECT_TRUE(tk::TListView::VerdictMark(ovrilo::TriageFate::Undecided).isNull());

    list.SetVerdict(0, VerdictOf(ovrilo::TriageFate::Undecided));
    EXPECT_FALSE(Shown() == before) << "the marks' room stays while the rows are listed";
    list.ClearRows();
    AddMessage(1);
    list.ShowAddedRows();
    ASSERT_TRUE(list.model()->index(0, 0).isValid());
    EXPECT_FALSE(list.model()->index(0, 0).data(Qt::DecorationRole).isValid())
        << "a new list has no marks until a verdict comes";
}

// WCAG's contrast of two colours: 1 for the same, 21 for black on white.
double Contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// On a selected row each mark stands out from the highlight (at least 3:1, what graphics
// need to be seen), as the selected text does: red or green blended into blue does not.
TEST_F(ListViewTest, MarkOnASelectedRowStandsOutFromTheHighlight)
{
    for (ovrilo::TriageFate fate :
         {ovrilo::TriageFate::Keep, ovrilo::TriageFate::Junk, ovrilo::TriageFate::Unsure}) {
        SCOPED_TRACE(static_cast<int>(fate));
        list.ClearRows();
        AddMessage(1);
        list.SetVerdict(0, VerdictOf(fate));
        list.SelectOnly(0);
        const QImage shown = Shown();
        const QModelIndex first = list.model()->index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.rect = list.visualRect(first);
        option.features = QStyleOptionViewItem::HasCheckIndicator |
                          QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        option.decorationSize = list.iconSize().isValid() ? list.iconSize() : QSize(16, 16);
        const QRect mark =
            list.style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, &list) &
            shown.rect();
        ASSERT_FALSE(mark.isEmpty());
        // The highlight, where the last column has nothing drawn.
        const QRect last = list.visualRect(list.model()->index(0, 2));
        const QColor highlight = shown.pixelColor(last.right() - 1, last.center().y());
        double best = 0;
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            for (int x = mark.left(); x <= mark.right(); ++x)
                best = std::max(best, Contrast(shown.pixelColor(x, y), highlight));
        EXPECT_GE(best, 3.0) << "highlight " << highlight.name().toStdString();
    }
}

}  // namespace
