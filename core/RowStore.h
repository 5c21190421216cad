// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the message list, without any widget: per row its shown cells, its tick,
// whether the user set that tick by hand, what the row knows of its message and what
// pre-sorting made of it.
//
// A mailbox may list 100,000 rows and more, so a row is small: the cells, the Date and the
// key live as UTF-8 (any bytes for Date and key) packed one after another in large blocks
// the store shares (no object, string or cell per row); the row itself holds where its
// texts begin, the message's number and size, the tick and the fate and cause of its
// verdict, 24 bytes. The rest of a verdict (the rule, the address, the score) goes into a
// side table that only rows with such detail have an entry in. Nothing per row is left
// behind for the allocator to fragment: the blocks go all at once with Clear().
//
// Rows are numbered from 0 in list order. A row number outside the store fails with
// std::out_of_range.

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/TriageVerdict.h"

namespace ovrilo {

// What a message row knows of its message besides the cells it shows. The texts are views
// into the store, valid until it is cleared.
struct RowPayload {
    int number = 0;         // the message's number in the session (0: a row of no message)
    std::int64_t size = 0;  // from LIST
    std::string_view date;  // the Date header's value, raw bytes
    std::string_view key;   // what knows the message again in a later session (MessageRowOf)
};

class RowStore {
    struct Row;

public:
    RowStore() = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    int Count() const { return static_cast<int>(rows_.size()); }

    // Appends a row: its cells (at most kMaxCells), its message, its tick. A tick given
    // here counts as set by hand when `byHand` says so.
    void Append(const std::vector<std::string_view>& cells, const RowPayload& payload, bool checked,
                bool byHand = false);
    static constexpr int kMaxCells = 255;
    void Clear();

    // Cell `column` of `row`; empty when the row has fewer cells.
    std::string_view Cell(int row, int column) const;
    RowPayload Payload(int row) const;

    bool Checked(int row) const;
    // Whether the user set the row's tick himself: a verdict no longer changes it.
    bool CheckedByHand(int row) const;
    // The program sets the tick; whether it was set by hand stays as it was.
    void SetChecked(int row, bool checked);
    // The user set the tick (a click, the space key).
    void SetCheckedByHand(int row, bool checked);

    // Records pre-sorting's verdict on the row and makes the tick follow it: Keep ticks,
    // Junk and Unsure untick, Undecided leaves the tick; a tick the user set by hand stays
    // whatever comes. Returns whether the tick changed.
    bool SetVerdict(int row, const TriageVerdict& verdict);
    TriageVerdict Verdict(int row) const;
    // The verdict's fate alone, without looking into the side table.
    TriageFate Fate(int row) const;

    // The row of message `number`; -1 when no row has it (deleted meanwhile). O(log n)
    // while the rows are in ascending number order, as a mailbox lists them, deletions and
    // rows put back in their places keep it; a list in any other order is searched through.
    int FindNumber(int number) const;
    // Where a row of message `number` belongs in ascending order: the first row with a
    // higher number (Count() when none). The same search as FindNumber.
    int PlaceOfNumber(int number) const;

    // A row taken out of the store, everything it had, to be put back while the store has
    // not been cleared since.
    class Taken {
    public:
        Taken() = default;

    private:
        friend class RowStore;
        const char* texts_ = nullptr;
        std::int64_t size_ = 0;
        std::int32_t number_ = 0;
        bool checked_ = false;
        bool byHand_ = false;
        TriageFate fate_ = TriageFate::Undecided;
        TriageCause cause_ = TriageCause::None;
        std::uint64_t generation_ = 0;
    };
    Taken Take(int row);
    // Whether `taken` can still be put back and read: taken since the last Clear().
    bool Holds(const Taken& taken) const;
    // Inserts a taken row before row `at` (at Count(): appends it), as it was taken.
    // std::logic_error when the row was taken before the store was cleared.
    void Put(int at, const Taken& taken);
    // What a taken row had, while Holds(taken); empty otherwise.
    std::string_view TakenCell(const Taken& taken, int column) const;
    RowPayload TakenPayload(const Taken& taken) const;
    TriageVerdict TakenVerdict(const Taken& taken) const;

    // What the store takes from the heap: rows (as reserved), text blocks and the verdicts'
    // side table, roughly; for the memory checks.
    std::size_t MemoryBytes() const;

private:
    struct Row {
        const char* texts;  // a cell count byte, then each cell, the Date and the key as a
                            // 32-bit length and its bytes
        std::int64_t size;
        std::int32_t number;
        bool checked;
        bool byHand;
        TriageFate fate;
        TriageCause cause;
    };
    // std::out_of_range for a row that is not there.
    void Check(int row) const;
    const Row& At(int row) const;
    Row& At(int row);
    const char* Store(const std::vector<std::string_view>& cells, std::string_view date,
                      std::string_view key);
    // Text `index` of a row: the cells, then the Date, then the key.
    static std::string_view Text(const char* texts, int index);
    static int CellCount(const char* texts) { return static_cast<unsigned char>(texts[0]); }
    static RowPayload PayloadOf(const char* texts, std::int32_t number, std::int64_t size);
    TriageVerdict VerdictOf(const char* texts, TriageFate fate, TriageCause cause) const;
    void SetVerdictDetail(const char* texts, const TriageVerdict& verdict);
    // Whether rows a and b (a before b) break ascending number order.
    static bool OutOfOrder(const Row& a, const Row& b) { return !(a.number < b.number); }
    // Adds `sign` to outOfOrder_ when `row` and the row before it break the order.
    void CountOrderAround(int row, int sign);
    void Insert(int at, const Row& row);

    std::vector<Row> rows_;
    std::vector<std::unique_ptr<char[]>> blocks_;  // the rows' texts
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t blockBytes_ = 0;  // all the blocks together
    // The rest of the verdicts that have more than a fate and a cause, by the row's texts
    // (which no other row shares and which go along when a row is taken and put back).
    std::unordered_map<const char*, TriageVerdict> verdicts_;
    // Neighbouring rows not in ascending number order; 0: FindNumber may bisect.
    std::int64_t outOfOrder_ = 0;
    std::uint64_t generation_ = 1;  // counts Clear()
};

}  // namespace ovrilo
