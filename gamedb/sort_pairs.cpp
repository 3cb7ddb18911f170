/*
 * Sorts query results by one integer field without moving rows during the sort. Each row becomes a
 * pair of its field value and its row number; the pairs are sorted, and the row numbers read off
 * in their new order form an index that is then handed to the result set. PairVector holds the
 * pairs and SortIndex the finished order, both with a small inline store that is left for the heap
 * when more room is needed.
 */
#include "gamedb/sort_pairs.h"

#include <cstdlib>
#include <cstring>

#include "gamedb/query.h"
#include "gamedb/sort_runs.h"

namespace sort_pairs_detail {

// The order of one sort: the key read from a pair and the direction.
struct Order {
    // Direction must be 1 or -1: 1 puts smaller keys first, -1 larger ones. Equal keys compare as
    // 0, with no second criterion.
    bool byValue;
    int direction;
    int32_t key(const IntPair& p) const { return byValue ? p.value : p.key; }
    // direction x sign(b - a), without overflow.
    int sign(int32_t a, int32_t b) const { return direction * ((b > a) - (b < a)); }
    // Positive when a sorts strictly before b.
    int compare(const IntPair& a, const IntPair& b) const { return sign(key(a), key(b)); }
    void swap(IntPair* a, IntPair* b) const { SwapIntPairs(a, b); }
};

} // namespace sort_pairs_detail

namespace spd = sort_pairs_detail;

PairVector::~PairVector() {
    if (!IsInline()) std::free(data_);
}

bool PairVector::Reserve(int n) {
    if (n <= 0) {
        capacity_ = n < 0 ? 0 : n;
        return true;
    }
    if (n <= capacity_ && !(IsInline() && n > 1)) return true;
    // One extra pair is allocated for the {0, 0} that follows the last element. If allocation
    // fails, the old contents are still intact.
    IntPair* block = static_cast<IntPair*>(std::malloc(sizeof(IntPair) * (size_t(n) + 1)));
    if (!block) return false;
    if (count_) std::memcpy(block, data_, sizeof(IntPair) * size_t(count_));
    if (!IsInline()) std::free(data_);
    data_ = block;
    capacity_ = n;
    data_[count_] = {0, 0};
    return true;
}

bool PairVector::InsertRange(int position, const IntPair* first, const IntPair* last) {
    int added = int(last - first);
    if (added <= 0) return true;
    if (position < 0 || position > count_) return false;
    // The range may lie inside this vector: it is copied before anything moves.
    IntPair* copy = static_cast<IntPair*>(std::malloc(sizeof(IntPair) * size_t(added)));
    if (!copy) return false;
    std::memcpy(copy, first, sizeof(IntPair) * size_t(added));
    int needed = count_ + added;
    bool ok = true;
    // Growing to at least twice the capacity keeps repeated appends cheap: a full vector of 4
    // moves to 8. The inline store holds one pair, so a second always forces a heap block.
    if (needed > capacity_ || (IsInline() && needed > 1))
        ok = Reserve(needed > 2 * capacity_ ? needed : 2 * capacity_);
    if (ok) {
        std::memmove(data_ + position + added, data_ + position,
                     sizeof(IntPair) * size_t(count_ - position));
        std::memcpy(data_ + position, copy, sizeof(IntPair) * size_t(added));
        count_ = needed;
        if (!IsInline()) data_[count_] = {0, 0};
    }
    std::free(copy);
    return ok;
}

bool PairVector::PushBack(int32_t key, int32_t value) {
    IntPair p{key, value};
    return InsertRange(count_, &p, &p + 1);
}

SortIndex::SortIndex(int n, int fill) : SortIndex() {
    if (n <= 0) return;
    int* block = static_cast<int*>(DB::alloc(sizeof(int) * (size_t(n) + 1)));
    // On failure the index stays empty, so the caller has to compare Count() with the size it
    // asked for.
    if (!block) return;
    for (int i = 0; i < n; ++i)
        block[i] = fill;
    block[n] = -1;
    data_ = block;
    count_ = n;
    capacity_ = n;
}

SortIndex::~SortIndex() {
    if (data_ != &inline_) DB::free(data_);
}

void SortIndex::Swap(SortIndex& other) {
    bool mineInline = data_ == &inline_;
    bool otherInline = other.data_ == &other.inline_;
    int c = count_, cap = capacity_, in = inline_;
    int* d = data_;
    count_ = other.count_;
    capacity_ = other.capacity_;
    inline_ = other.inline_;
    // A pointer to the inline store cannot simply be exchanged, as it would then point into the
    // other object; each side is aimed at its own store instead.
    data_ = otherInline ? &inline_ : other.data_;
    other.count_ = c;
    other.capacity_ = cap;
    other.inline_ = in;
    other.data_ = mineInline ? &other.inline_ : d;
}

void SwapIntPairs(IntPair* a, IntPair* b) {
    IntPair t = *a;
    *a = *b;
    *b = t;
}

void SortPairs(IntPair* first, IntPair* last, const SortComparator& comparator) {
    if (!first || !last) return;
    SortRuns::sortRun(first, last, spd::Order{false, comparator.direction < 0 ? -1 : 1});
}

void SortPairsByValue(IntPair* first, IntPair* last) {
    if (!first || !last) return;
    // Direction -1 puts the largest value first.
    SortRuns::sortRun(first, last, spd::Order{true, -1});
}

bool DB_sortResultByField(const DB::ResultSet* result, const SortComparator& comparator,
                          SortIndex* order) {
    if (!order) return false;
    int n = result ? result->count() : 0;
    PairVector pairs;
    if (!pairs.Reserve(n)) return false;
    for (int i = 0; i < n; ++i)
        pairs.PushBack(result->row(i).getInt(comparator.field ? comparator.field : ""), i);
    SortPairs(pairs.begin(), pairs.end(), comparator);
    SortIndex sorted(n, -1);
    if (n > 0 && sorted.Count() != n) return false;
    // Place k receives the number of the row that belongs there: keys 30, 10, 20 in ascending
    // order give 1, 2, 0.
    for (int k = 0; k < n; ++k)
        sorted[k] = pairs[k].value;
    // The caller's index is replaced only at this point, so the failure returns above leave it
    // unchanged.
    order->Swap(sorted);
    return true;
}

bool DB::ResultSet::sortByField(const SortComparator& comparator) {
    SortIndex order;
    if (!DB_sortResultByField(this, comparator, &order)) return false;
    return reorder(order.data(), order.Count());
}
