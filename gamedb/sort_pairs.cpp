#include "gamedb/sort_pairs.h"

#include <cstdlib>
#include <cstring>

#include "gamedb/query.h"

namespace sort_pairs_detail {

// The order of one sort: the key read from a pair and the direction.
struct Order {
    bool byValue;
    int direction;
    int32_t key(const IntPair& p) const { return byValue ? p.value : p.key; }
    // direction x sign(b - a), without overflow.
    int sign(int32_t a, int32_t b) const { return direction * ((b > a) - (b < a)); }
    // a sorts strictly before b.
    bool before(const IntPair& a, const IntPair& b) const { return sign(key(a), key(b)) > 0; }
};

// The pair that sorts first among k consecutive pairs; among equal ones the earliest.
IntPair* findFirst(IntPair* p, int k, const Order& o) {
    if (k <= 1) return p;
    IntPair* rest = findFirst(p + 1, k - 1, o);
    return o.before(*rest, *p) ? rest : p;
}

void sortSmall(IntPair* run, int n, const Order& o) {
    for (; n >= 3; ++run, --n) {
        IntPair* m = findFirst(run + 1, n - 1, o);
        if (o.before(*m, run[0])) SwapIntPairs(m, run);
    }
    if (n == 2 && o.before(run[1], run[0])) SwapIntPairs(run, run + 1);
}

struct Parts {
    IntPair* lowEnd;
    IntPair* highStart;
};

Parts partition(IntPair* first, IntPair* last, IntPair* pivot, const Order& o) {
    IntPair* L = first;
    IntPair* R = last;
    IntPair* P = pivot;
    for (;;) {
        const int32_t f = o.key(*P);
        // Left scan: past the pairs that do not sort after the pivot.
        while (L != R && o.sign(o.key(*L), f) >= 0)
            ++L;
        if (L == R) {
            SwapIntPairs(R - 1, P);
            return {R - 1, R};
        }
        // Right scan: back to a pair that sorts before the pivot.
        for (;;) {
            --R;
            if (o.sign(o.key(*R), f) > 0) break;
            if (R == first) {
                SwapIntPairs(P, first);
                return {first, L == first ? L + 1 : L};
            }
        }
        if (R < L) {
            IntPair* R1 = R + 1;
            if (L != R1) return {R1, L};
            if (P > L) {
                SwapIntPairs(P, L);
                return {L, L + 1};
            }
            SwapIntPairs(R, P);
            return {R, L};
        }
        SwapIntPairs(L, R);
        if (P > R) {
            SwapIntPairs(P, R);
            P = R;
            ++R;
            ++L;
        } else if (P >= L) {
            ++L;
        } else {
            SwapIntPairs(P, L);
            P = L;
        }
        if (L != R) continue;
        if (P >= L) {
            SwapIntPairs(P, L);
            return {L, L + 1};
        }
        --L;
        SwapIntPairs(P, L);
        return {L, R};
    }
}

void sortRun(IntPair* first, IntPair* last, const Order& o) {
    while (last - first >= 2) {
        int n = int(last - first);
        if (n <= 8) {
            sortSmall(first, n, o);
            return;
        }
        Parts parts = partition(first, last, first + 82139 % n, o);
        long lowSize = parts.lowEnd - first;
        long highSize = last - parts.highStart;
        if (lowSize < highSize) {
            sortRun(first, parts.lowEnd, o);
            first = parts.highStart;
        } else {
            sortRun(parts.highStart, last, o);
            last = parts.lowEnd;
        }
    }
}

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
    spd::sortRun(first, last, spd::Order{false, comparator.direction < 0 ? -1 : 1});
}

void SortPairsByValue(IntPair* first, IntPair* last) {
    if (!first || !last) return;
    spd::sortRun(first, last, spd::Order{true, -1});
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
    for (int k = 0; k < n; ++k)
        sorted[k] = pairs[k].value;
    order->Swap(sorted);
    return true;
}

bool DB::ResultSet::sortByField(const SortComparator& comparator) {
    SortIndex order;
    if (!DB_sortResultByField(this, comparator, &order)) return false;
    return reorder(order.data(), order.Count());
}
