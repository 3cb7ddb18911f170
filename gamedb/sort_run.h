// The game's one sort, for any item type: pairs of ints, pick-list names, plain texts. A run of
// 9 or more items is partitioned around the item at 82139 modulo its length, the shorter part
// sorted first; runs of 2 to 8 items are sorted by repeated selection. It is not stable, and
// which of several equal items comes first is part of the game's behaviour (list order on
// screen, captains, takers), so the order is exactly what these rules give.
//
// An order is any type with `int sign(const T& a, const T& b) const`: positive when a sorts
// strictly before b, 0 when neither sorts before the other, negative otherwise.
#pragma once
#include <utility>

namespace sort_run_detail {

template <typename T> void swapItems(T* a, T* b) {
    using std::swap;
    swap(*a, *b);
}

// The item that sorts first among k consecutive items; among equal ones the earliest.
template <typename T, typename Order> T* findFirst(T* p, int k, const Order& o) {
    // From the back: a later item wins only when it sorts strictly before every earlier one.
    T* best = p + k - 1;
    for (T* q = p + k - 2; q >= p; --q)
        if (!(o.sign(*best, *q) > 0)) best = q;
    return best;
}

template <typename T, typename Order> void sortSmall(T* run, int n, const Order& o) {
    for (; n >= 3; ++run, --n) {
        T* m = findFirst(run + 1, n - 1, o);
        if (o.sign(*m, run[0]) > 0) swapItems(m, run);
    }
    if (n == 2 && o.sign(run[1], run[0]) > 0) swapItems(run, run + 1);
}

template <typename T> struct Parts {
    T* lowEnd;
    T* highStart;
};

// Partitions [first, last) around *pivot; every comparison is against the pivot item, which P
// follows as it moves.
template <typename T, typename Order>
Parts<T> partition(T* first, T* last, T* pivot, const Order& o) {
    T* L = first;
    T* R = last;
    T* P = pivot;
    for (;;) {
        // Left scan: past the items that do not sort after the pivot.
        while (L != R && o.sign(*L, *P) >= 0)
            ++L;
        if (L == R) {
            swapItems(R - 1, P);
            return {R - 1, R};
        }
        // Right scan: back to an item that sorts before the pivot.
        for (;;) {
            --R;
            if (o.sign(*R, *P) > 0) break;
            if (R == first) {
                swapItems(P, first);
                return {first, L == first ? L + 1 : L};
            }
        }
        if (R < L) {
            T* R1 = R + 1;
            if (L != R1) return {R1, L};
            if (P > L) {
                swapItems(P, L);
                return {L, L + 1};
            }
            swapItems(R, P);
            return {R, L};
        }
        swapItems(L, R);
        if (P > R) {
            swapItems(P, R);
            P = R;
            ++R;
            ++L;
        } else if (P >= L) {
            ++L;
        } else {
            swapItems(P, L);
            P = L;
        }
        if (L != R) continue;
        if (P >= L) {
            swapItems(P, L);
            return {L, L + 1};
        }
        --L;
        swapItems(P, L);
        return {L, R};
    }
}

} // namespace sort_run_detail

// Sorts [first, last) in the order.
template <typename T, typename Order> void SORT_run(T* first, T* last, const Order& o) {
    namespace d = sort_run_detail;
    while (last - first >= 2) {
        const int n = int(last - first);
        if (n <= 8) {
            d::sortSmall(first, n, o);
            return;
        }
        const d::Parts<T> parts = d::partition(first, last, first + 82139 % n, o);
        const long lowSize = parts.lowEnd - first;
        const long highSize = last - parts.highStart;
        if (lowSize < highSize) {
            SORT_run(first, parts.lowEnd, o);
            first = parts.highStart;
        } else {
            SORT_run(parts.highStart, last, o);
            last = parts.lowEnd;
        }
    }
}
