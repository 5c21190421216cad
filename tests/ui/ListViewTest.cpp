// SPDX-License-Identifier: GPL-3.0-or-later
// The message list on its own: rows appended in a burst reach the view together, yet
// every operation of the list sees each row at once, and none is lost or comes back.

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTest>

#include "core/Errors.h"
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
    list.AddUtf8Row({"\xe4\xb8\xbb subject", " from", "7"}, true, {"hidden date", key}, 1234);
    Add(8);
    list.AddUtf8Row({big, " from", "9"}, false, {}, 0);
    const tk::TListView::TakenRow row = list.TakeRow(0);
    ASSERT_EQ(list.Count(), 2);
    list.PutRow(2, row);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.CaptionText(2), QString::fromUtf8("\xe4\xb8\xbb subject"));
    EXPECT_EQ(list.SubItem(2, 1), "7");
    EXPECT_EQ(list.SubItemText(2, 2), "");  // past the columns: no cell, not a hidden text
    EXPECT_EQ(list.HiddenText(2, 0), "hidden date");
    EXPECT_EQ(list.HiddenText(2, 1), key);
    EXPECT_EQ(list.HiddenText(2, 2), "");
    EXPECT_EQ(list.RowValue(2), 1234);
    EXPECT_FALSE(list.Checked(2));
    EXPECT_EQ(list.CaptionText(1).size(), static_cast<qsizetype>(big.size()));
    EXPECT_EQ(list.model()->index(2, 0).data().toString(),
              QString::fromUtf8("\xe4\xb8\xbb subject"));

    const tk::TListView::TakenRow stale = list.TakeRow(2);
    list.ClearRows();
    EXPECT_THROW(list.PutRow(0, stale), Exception);
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
