// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RowStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace ovrilo {

namespace {

// The rows' texts go into blocks of this size (a larger text set gets a block of its own):
// large enough that a block costs one allocation for hundreds of rows, and that the
// allocator hands it back to the system when the list is cleared.
constexpr std::size_t kTextBlockBytes = 256 * 1024;

// Whether a verdict says more than its fate and cause: only then has it a side entry.
bool HasDetail(const TriageVerdict& v)
{
    // The score is compared with that of a default verdict, which is also what VerdictOf returns
    // when there is no side entry.
    return v.ruleLine != 0 || !v.what.empty() || !v.domain.empty() || !v.authserv.empty() ||
           v.score != TriageVerdict{}.score;
}

}  // namespace

void RowStore::Check(int row) const
{
    if (row < 0 || row >= Count())
        throw std::out_of_range("row " + std::to_string(row) + " of " + std::to_string(Count()));
}

const RowStore::Row& RowStore::At(int row) const
{
    Check(row);
    return rows_[static_cast<std::size_t>(row)];
}

RowStore::Row& RowStore::At(int row)
{
    Check(row);
    return rows_[static_cast<std::size_t>(row)];
}

// Copies a row's texts into one run of bytes: the number of cells in one byte, then each cell, the
// date and the key, each behind its 32-bit length. Cells "ab" and "c" with date "d" and an empty
// key take 1 + 6 + 5 + 5 + 4 = 21 bytes. The returned address stays valid until Clear, since a
// block is never moved or resized.
const char* RowStore::Store(const std::vector<std::string_view>& cells, std::string_view date,
                            std::string_view key)
{
    if (cells.size() > kMaxCells) throw std::length_error("more cells than a row holds");
    std::size_t bytes = 1 + 2 * sizeof(std::uint32_t) + date.size() + key.size();
    for (std::string_view text : cells) bytes += sizeof(std::uint32_t) + text.size();
    // Only the last block is filled. When a row does not fit, the space left in it stays unused,
    // as a row's texts must lie in one piece.
    if (blocks_.empty() || blockSize_ - blockUsed_ < bytes) {
        blockSize_ = std::max(bytes, kTextBlockBytes);
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockBytes_ += blockSize_;
        blockUsed_ = 0;
    }
    char* const begin = blocks_.back().get() + blockUsed_;
    char* at = begin;
    *at++ = static_cast<char>(static_cast<unsigned char>(cells.size()));
    const auto put = [&at](std::string_view text) {
        const auto n = static_cast<std::uint32_t>(text.size());
        // The lengths follow texts of any size and so are not aligned; memcpy may write them
        // there, a uint32_t pointer may not.
        std::memcpy(at, &n, sizeof n);
        at += sizeof n;
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    for (std::string_view text : cells) put(text);
    put(date);
    put(key);
    blockUsed_ += bytes;
    return begin;
}

// Walks from length to length, so the cost grows with the index. The index is not checked: it must
// be below the number of cells plus 2, where the date and the key follow the cells.
std::string_view RowStore::Text(const char* texts, int index)
{
    const char* at = texts + 1;
    for (;;) {
        std::uint32_t length = 0;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        if (index-- == 0) return {at, length};
        at += length;
    }
}

void RowStore::Append(const std::vector<std::string_view>& cells, const RowPayload& payload,
                      bool checked, bool byHand)
{
    static_assert(sizeof(Row) == 24, "a row costs no more than it did");
    const char* texts = Store(cells, payload.date, payload.key);
    // The row keeps only the address of its texts; the caller's views are no longer needed after
    // Store.
    Insert(Count(), Row{texts, payload.size, payload.number, checked, byHand, TriageFate::Undecided,
                        TriageCause::None});
}

// Keeps outOfOrder_, the count of neighbouring rows out of order, right without a pass over all
// rows: only the pairs that touch the new row change. `at` may be Count(), and then there is no
// pair after it.
void RowStore::Insert(int at, const Row& row)
{
    // The pair the new row comes between is no pair any more; its two new pairs are.
    if (at > 0 && at < Count()) CountOrderAround(at, -1);
    rows_.insert(rows_.begin() + at, row);
    if (at > 0) CountOrderAround(at, +1);
    if (at + 1 < Count()) CountOrderAround(at + 1, +1);
}

// `row` must be at least 1. The sign is -1 while a pair that is about to go still stands, and +1
// once a new pair is in place.
void RowStore::CountOrderAround(int row, int sign)
{
    // The pair of `row` and the one before it.
    const auto i = static_cast<std::size_t>(row);
    if (OutOfOrder(rows_[i - 1], rows_[i])) outOfOrder_ += sign;
}

void RowStore::Clear()
{
    rows_.clear();
    rows_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    blockUsed_ = 0;
    blockSize_ = 0;
    blockBytes_ = 0;
    verdicts_.clear();
    verdicts_.rehash(0);
    outOfOrder_ = 0;
    // Taken rows point into the blocks just freed; the new generation makes Holds refuse them.
    ++generation_;
}

// A bad row throws, while a bad column gives an empty text. The view points into a block, so it
// outlives inserts and Take but not Clear.
std::string_view RowStore::Cell(int row, int column) const
{
    const char* texts = At(row).texts;
    if (column < 0 || column >= CellCount(texts)) return {};
    return Text(texts, column);
}

RowPayload RowStore::PayloadOf(const char* texts, std::int32_t number, std::int64_t size)
{
    const int cells = CellCount(texts);
    return {number, size, Text(texts, cells), Text(texts, cells + 1)};
}

RowPayload RowStore::Payload(int row) const
{
    const Row& r = At(row);
    return PayloadOf(r.texts, r.number, r.size);
}

bool RowStore::Checked(int row) const
{
    return At(row).checked;
}

bool RowStore::CheckedByHand(int row) const
{
    return At(row).byHand;
}

// Leaves the by-hand mark alone, so a later verdict may still change this check; after
// SetCheckedByHand none does.
void RowStore::SetChecked(int row, bool checked)
{
    At(row).checked = checked;
}

void RowStore::SetCheckedByHand(int row, bool checked)
{
    Row& r = At(row);
    r.checked = checked;
    r.byHand = true;
}

// The side table is keyed by the address of the row's texts, which stays the same when rows move.
// A verdict without detail has to erase the entry, or the detail of an earlier verdict would show
// through.
void RowStore::SetVerdictDetail(const char* texts, const TriageVerdict& verdict)
{
    if (HasDetail(verdict))
        verdicts_[texts] = verdict;
    else
        verdicts_.erase(texts);
}

// Returns whether the check mark changed. The verdict is stored even for a row checked by hand;
// only its mark is left alone.
bool RowStore::SetVerdict(int row, const TriageVerdict& verdict)
{
    Row& r = At(row);
    SetVerdictDetail(r.texts, verdict);
    r.fate = verdict.fate;
    r.cause = verdict.cause;
    if (r.byHand || verdict.fate == TriageFate::Undecided) return false;
    const bool checked = verdict.fate == TriageFate::Keep;
    // exchange gives back the old mark: Keep on an unchecked row returns true, and the same
    // verdict again returns false.
    return std::exchange(r.checked, checked) != checked;
}

TriageVerdict RowStore::VerdictOf(const char* texts, TriageFate fate, TriageCause cause) const
{
    TriageVerdict verdict;
    if (const auto it = verdicts_.find(texts); it != verdicts_.end()) verdict = it->second;
    // The row's own fate and cause take the place of those in the side entry; without an entry the
    // other members keep their defaults.
    verdict.fate = fate;
    verdict.cause = cause;
    return verdict;
}

TriageVerdict RowStore::Verdict(int row) const
{
    const Row& r = At(row);
    return VerdictOf(r.texts, r.fate, r.cause);
}

TriageFate RowStore::Fate(int row) const
{
    return At(row).fate;
}

// The place behind the last row whose number is not larger, where a row with this number belongs.
// With 1, 3, 5 and number 3 that is place 2. The binary search needs sorted rows.
int RowStore::PlaceOfNumber(int number) const
{
    if (outOfOrder_ == 0) {
        const auto it = std::upper_bound(rows_.begin(), rows_.end(), number,
                                         [](int n, const Row& r) { return n < r.number; });
        return static_cast<int>(it - rows_.begin());
    }
    // In unsorted rows the place is in front of the first larger number: with 5, 2, 8 and number 4
    // it is 0.
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [number](const Row& r) { return r.number > number; });
    return static_cast<int>(it - rows_.begin());
}

int RowStore::FindNumber(int number) const
{
    if (outOfOrder_ == 0) {
        // In sorted rows the number, if present, stands right before its place. Where several rows
        // share it, this finds the last of them, the search below the first.
        const int place = PlaceOfNumber(number);
        if (place > 0 && rows_[static_cast<std::size_t>(place - 1)].number == number)
            return place - 1;
        return -1;
    }
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [number](const Row& r) { return r.number == number; });
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

RowStore::Taken RowStore::Take(int row)
{
    // A copy, because the erase below would leave a reference pointing at the next row or past the
    // end.
    const Row r = At(row);
    Taken taken;
    taken.texts_ = r.texts;
    taken.size_ = r.size;
    taken.number_ = r.number;
    taken.checked_ = r.checked;
    taken.byHand_ = r.byHand;
    taken.fate_ = r.fate;
    taken.cause_ = r.cause;
    taken.generation_ = generation_;
    // The verdict's side entry stays with the texts, for the row to find when it is back.
    if (row > 0) CountOrderAround(row, -1);
    // Both pairs around the row are taken off the count before the erase, while the rows still
    // stand; afterwards its two neighbours form a new pair, unless the row was first or last.
    if (row + 1 < Count()) CountOrderAround(row + 1, -1);
    rows_.erase(rows_.begin() + row);
    if (row > 0 && row < Count()) CountOrderAround(row, +1);
    return taken;
}

bool RowStore::Holds(const Taken& taken) const
{
    return taken.generation_ == generation_ && taken.texts_ != nullptr;
}

// Puts the row back with its marks and verdict, without copying any text: the bytes stayed in
// their block. `at` may be Count(), to put it last.
void RowStore::Put(int at, const Taken& taken)
{
    if (!Holds(taken)) throw std::logic_error("The row belongs to rows that were cleared");
    if (at < 0 || at > Count())
        throw std::out_of_range("row " + std::to_string(at) + " of " + std::to_string(Count()));
    Insert(at, Row{taken.texts_, taken.size_, taken.number_, taken.checked_, taken.byHand_,
                   taken.fate_, taken.cause_});
}

std::string_view RowStore::TakenCell(const Taken& taken, int column) const
{
    // Holds comes first, since CellCount reads the texts, which are gone after Clear. Unlike Put,
    // the readers of a taken row answer with empty values instead of throwing.
    if (!Holds(taken) || column < 0 || column >= CellCount(taken.texts_)) return {};
    return Text(taken.texts_, column);
}

RowPayload RowStore::TakenPayload(const Taken& taken) const
{
    if (!Holds(taken)) return {};
    return PayloadOf(taken.texts_, taken.number_, taken.size_);
}

TriageVerdict RowStore::TakenVerdict(const Taken& taken) const
{
    if (!Holds(taken)) return {};
    return VerdictOf(taken.texts_, taken.fate_, taken.cause_);
}

// An estimate: blocks count at their full size, used or not, and the nodes of the side table by
// their assumed layout.
std::size_t RowStore::MemoryBytes() const
{
    // A node of the side table: the verdict, the key, the link and the hash, plus a bucket.
    constexpr std::size_t kNode = sizeof(TriageVerdict) + 3 * sizeof(void*);
    std::size_t bytes = rows_.capacity() * sizeof(Row) + blockBytes_ +
                        blocks_.capacity() * sizeof(blocks_[0]) + verdicts_.size() * kNode +
                        verdicts_.bucket_count() * sizeof(void*);
    // Strings of up to 15 characters are taken to lie inside the string object, already counted
    // with the verdict; a capacity of 30 adds 31 bytes, with the closing NUL.
    for (const auto& [texts, verdict] : verdicts_)
        for (const std::string* s : {&verdict.what, &verdict.domain, &verdict.authserv})
            if (s->capacity() > 15) bytes += s->capacity() + 1;
    return bytes;
}

}  // namespace ovrilo
