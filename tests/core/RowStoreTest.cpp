// SPDX-License-Identifier: GPL-3.0-or-later
// The message list's rows without any widget: what a row keeps comes back whole after a
// deletion and an undo, a verdict moves the tick unless the user set it, a message is
// found by its number after deletions, and a long list costs what it did.

#include "core/RowStore.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace ovrilo;

namespace {

// A row as the main window appends it: subject, sender, number; Date and key behind.
struct Message {
    std::string subject, from, shownNumber, date, key;
    int number;
    std::int64_t size;
};

Message MessageNo(int n)
{
    const std::string s = std::to_string(n);
    return {"subject " + s,         "from " + s, s,       "Mon, 4 May 2026 10:15:" + s,
            "id 100 <" + s + "@x>", n,           1000 + n};
}

void Append(RowStore& store, const Message& m, bool checked = false)
{
    store.Append({m.subject, m.from, m.shownNumber}, {m.number, m.size, m.date, m.key}, checked);
}

RowStore& Filled(RowStore& store, int count)
{
    for (int n = 1; n <= count; ++n) Append(store, MessageNo(n));
    return store;
}

TriageVerdict Verdict(TriageFate fate, TriageCause cause = TriageCause::None)
{
    TriageVerdict v;
    v.fate = fate;
    v.cause = cause;
    return v;
}

TEST(RowStoreTest, RowKeepsCellsAndPayloadAnyBytes)
{
    RowStore store;
    const std::string key("header 12 \0\xff\x01", 13);
    store.Append({"\xe4\xb8\xbb subject", "", "7"}, {7, 12, "raw \x80 date", key}, true);
    store.Append({}, {}, false);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Cell(0, 0), "\xe4\xb8\xbb subject");
    EXPECT_EQ(store.Cell(0, 1), "");
    EXPECT_EQ(store.Cell(0, 2), "7");
    EXPECT_EQ(store.Cell(0, 3), "");  // past the cells: not the Date
    EXPECT_EQ(store.Cell(0, -1), "");
    const RowPayload p = store.Payload(0);
    EXPECT_EQ(p.number, 7);
    EXPECT_EQ(p.size, 12);
    EXPECT_EQ(p.date, "raw \x80 date");
    EXPECT_EQ(p.key, key);
    EXPECT_TRUE(store.Checked(0));
    EXPECT_FALSE(store.CheckedByHand(0));
    EXPECT_EQ(store.Cell(1, 0), "");
    EXPECT_EQ(store.Payload(1).key, "");
    EXPECT_THROW(store.Cell(2, 0), std::out_of_range);
    EXPECT_THROW(store.Payload(-1), std::out_of_range);
}

TEST(RowStoreTest, TextsLargerThanABlockAndManyBlocks)
{
    RowStore store;
    const std::string big(300 * 1024, 'x');
    Append(store, MessageNo(1));
    store.Append({big}, {2, 0, big, "k"}, false);
    for (int n = 3; n <= 3000; ++n) Append(store, MessageNo(n));
    EXPECT_EQ(store.Cell(1, 0).size(), big.size());
    EXPECT_EQ(store.Payload(1).date.size(), big.size());
    EXPECT_EQ(store.Payload(1).key, "k");
    EXPECT_EQ(store.Cell(2999, 0), "subject 3000");
    EXPECT_EQ(store.Payload(2999).key, "id 100 <3000@x>");
}

// A taken row comes back with everything it had: cells, payload, tick, hand-set mark and
// the whole verdict, side detail included; after Clear() it cannot.
TEST(RowStoreTest, TakenRowComesBackWholeButNotAfterClear)
{
    RowStore store;
    Filled(store, 3);
    TriageVerdict friendly = Verdict(TriageFate::Keep, TriageCause::Friend);
    friendly.ruleLine = 4;
    friendly.what = "alice@example.org";
    store.SetVerdict(1, friendly);
    store.SetCheckedByHand(1, false);

    const RowStore::Taken taken = store.Take(1);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Cell(1, 0), "subject 3");
    EXPECT_TRUE(store.Holds(taken));
    EXPECT_EQ(store.TakenCell(taken, 1), "from 2");
    EXPECT_EQ(store.TakenPayload(taken).key, "id 100 <2@x>");
    EXPECT_EQ(store.TakenVerdict(taken).what, "alice@example.org");

    store.Put(store.PlaceOfNumber(2), taken);
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(store.Cell(1, 0), "subject 2");
    const RowPayload p = store.Payload(1);
    EXPECT_EQ(p.number, 2);
    EXPECT_EQ(p.size, 1002);
    EXPECT_EQ(p.date, "Mon, 4 May 2026 10:15:2");
    EXPECT_FALSE(store.Checked(1));
    EXPECT_TRUE(store.CheckedByHand(1));
    const TriageVerdict back = store.Verdict(1);
    EXPECT_EQ(back.fate, TriageFate::Keep);
    EXPECT_EQ(back.cause, TriageCause::Friend);
    EXPECT_EQ(back.ruleLine, 4);
    EXPECT_EQ(back.what, "alice@example.org");

    const RowStore::Taken stale = store.Take(0);
    store.Clear();
    EXPECT_FALSE(store.Holds(stale));
    EXPECT_EQ(store.TakenCell(stale, 0), "");
    EXPECT_EQ(store.TakenPayload(stale).key, "");
    EXPECT_EQ(store.TakenVerdict(stale).what, "");
    EXPECT_THROW(store.Put(0, stale), std::logic_error);
    EXPECT_THROW(store.Put(0, RowStore::Taken()), std::logic_error);
    EXPECT_EQ(store.Count(), 0);
    Filled(store, 1);
    EXPECT_THROW(store.Put(2, store.Take(0)), std::out_of_range);
}

struct VerdictCase {
    const char* name;
    bool checkedBefore;
    bool byHand;
    TriageFate fate;
    bool checkedAfter;
};

class RowStoreVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// The tick follows the verdict, unless the user set it: then it stays whatever arrives.
TEST_P(RowStoreVerdictTest, TickFollowsVerdictUnlessSetByHand)
{
    const VerdictCase& c = GetParam();
    RowStore store;
    Filled(store, 1);
    if (c.byHand)
        store.SetCheckedByHand(0, c.checkedBefore);
    else
        store.SetChecked(0, c.checkedBefore);
    const bool changed = store.SetVerdict(0, Verdict(c.fate, TriageCause::Rule));
    EXPECT_EQ(store.Checked(0), c.checkedAfter);
    EXPECT_EQ(changed, c.checkedBefore != c.checkedAfter);
    EXPECT_EQ(store.CheckedByHand(0), c.byHand);
    EXPECT_EQ(store.Fate(0), c.fate);
    EXPECT_EQ(store.Verdict(0).cause, TriageCause::Rule);
}

INSTANTIATE_TEST_SUITE_P(
    Fates, RowStoreVerdictTest,
    ::testing::Values(
        VerdictCase{"KeepTicks", false, false, TriageFate::Keep, true},
        VerdictCase{"JunkUnticks", true, false, TriageFate::Junk, false},
        VerdictCase{"UnsureUnticks", true, false, TriageFate::Unsure, false},
        VerdictCase{"UndecidedLeavesTicked", true, false, TriageFate::Undecided, true},
        VerdictCase{"UndecidedLeavesUnticked", false, false, TriageFate::Undecided, false},
        VerdictCase{"KeepLeavesHandUnticked", false, true, TriageFate::Keep, false},
        VerdictCase{"JunkLeavesHandTicked", true, true, TriageFate::Junk, true},
        VerdictCase{"UnsureLeavesHandTicked", true, true, TriageFate::Unsure, true}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// A program's tick is no hand's: a later verdict still moves it. One by hand stays for
// every verdict after it.
TEST(RowStoreTest, HandSetTickOutlastsLaterVerdicts)
{
    RowStore store;
    Filled(store, 2);
    store.SetChecked(0, true);
    store.SetVerdict(0, Verdict(TriageFate::Junk));
    EXPECT_FALSE(store.Checked(0));
    store.SetVerdict(1, Verdict(TriageFate::Junk));
    store.SetCheckedByHand(1, true);
    for (TriageFate fate : {TriageFate::Keep, TriageFate::Junk, TriageFate::Unsure}) {
        store.SetVerdict(1, Verdict(fate));
        EXPECT_TRUE(store.Checked(1));
    }
    store.SetChecked(1, false);  // the program's tick leaves the mark
    EXPECT_TRUE(store.CheckedByHand(1));
}

// Only verdicts that say more than fate and cause cost a side entry, and a later plain
// verdict drops the old detail.
TEST(RowStoreTest, VerdictDetailIsReplacedNotMixed)
{
    RowStore store;
    Filled(store, 1);
    TriageVerdict check = Verdict(TriageFate::Junk, TriageCause::ServerCheck);
    check.what = "dmarc=fail";
    check.domain = "example.com";
    check.authserv = "mx.example.net";
    store.SetVerdict(0, check);
    EXPECT_EQ(store.Verdict(0).authserv, "mx.example.net");
    TriageVerdict filter = Verdict(TriageFate::Unsure, TriageCause::Filter);
    filter.score = 0.7F;
    store.SetVerdict(0, filter);
    EXPECT_EQ(store.Verdict(0).what, "");
    EXPECT_FLOAT_EQ(store.Verdict(0).score, 0.7F);
    store.SetVerdict(0, Verdict(TriageFate::Undecided));
    EXPECT_EQ(store.Verdict(0).cause, TriageCause::None);
    EXPECT_FLOAT_EQ(store.Verdict(0).score, -1.0F);
}

// Verdicts arrive by number while rows are deleted and put back: each finds its row or
// none, whether the rows are in mailbox order (bisected) or not (searched).
TEST(RowStoreTest, FindsNumberAfterDeletionsAndUndo)
{
    RowStore store;
    Filled(store, 1000);
    std::vector<RowStore::Taken> taken;
    for (int row = store.Count() - 1; row >= 0; row -= 3) taken.push_back(store.Take(row));
    EXPECT_EQ(store.FindNumber(1000), -1);
    EXPECT_EQ(store.FindNumber(999), 665);
    EXPECT_EQ(store.FindNumber(1), -1);
    EXPECT_EQ(store.FindNumber(2), 0);
    EXPECT_EQ(store.FindNumber(0), -1);
    EXPECT_EQ(store.FindNumber(1001), -1);
    for (int n = 1; n <= 1000; ++n) {
        const int row = store.FindNumber(n);
        if (row >= 0) {
            EXPECT_EQ(store.Payload(row).number, n);
        }
        EXPECT_EQ(row >= 0, (1000 - n) % 3 != 0) << n;
    }
    // Back in their places, in any order.
    for (const RowStore::Taken& t : taken)
        store.Put(store.PlaceOfNumber(store.TakenPayload(t).number), t);
    ASSERT_EQ(store.Count(), 1000);
    for (int n = 1; n <= 1000; ++n) ASSERT_EQ(store.FindNumber(n), n - 1);

    // Out of order (a row put back at the top): still found, by a search.
    const RowStore::Taken last = store.Take(999);
    store.Put(0, last);
    EXPECT_EQ(store.FindNumber(1000), 0);
    EXPECT_EQ(store.FindNumber(500), 500);
    EXPECT_EQ(store.FindNumber(2000), -1);
    // Back where it belongs, the order is whole again.
    const RowStore::Taken first = store.Take(0);
    store.Put(store.Count(), first);
    for (int n : {1, 500, 1000}) EXPECT_EQ(store.FindNumber(n), n - 1);
    store.Clear();
    EXPECT_EQ(store.FindNumber(1), -1);
}

// What a mailbox of 100,000 rows costs: the row and its texts, no more than it did (24
// bytes of row, a length a text, the texts), and nothing for rows without a verdict.
TEST(RowStoreTest, HundredThousandRowsCostTheirTextsAndLittleMore)
{
    RowStore store;
    std::size_t texts = 0;
    for (int n = 1; n <= 100000; ++n) {
        const Message m = MessageNo(n);
        texts +=
            m.subject.size() + m.from.size() + m.shownNumber.size() + m.date.size() + m.key.size();
        Append(store, m);
    }
    const std::size_t plain = store.MemoryBytes();
    // Rows as the vector grew them (at most twice as many), one byte and five lengths a
    // row, and the last block's unused rest.
    EXPECT_LE(plain, 100000 * (2 * 24 + 1 + 5 * 4) + texts + 256 * 1024);
    for (int row = 0; row < 100000; row += 100) store.SetVerdict(row, Verdict(TriageFate::Junk));
    EXPECT_EQ(store.MemoryBytes(), plain);  // fate and cause only: in the row
    TriageVerdict detail = Verdict(TriageFate::Keep, TriageCause::Friend);
    detail.what = "friend@example.org";
    for (int row = 0; row < 100000; row += 100) store.SetVerdict(row, detail);
    EXPECT_GT(store.MemoryBytes(), plain);
    EXPECT_LE(store.MemoryBytes(), plain + 1000 * 256);
    store.Clear();
    EXPECT_LE(store.MemoryBytes(), 64U);
}

}  // namespace
