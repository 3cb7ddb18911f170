// The quick sort of the game's sorts (pairs, result rows, situation records): runs of nine or
// more are partitioned around the element at 82139 modulo the run length, the smaller part
// sorted first by recursion; runs of up to eight are finished by selection, moving the element
// that sorts first (the earliest of equals) to the front only when it sorts strictly before it.
// Not stable: which of several equal elements comes first is part of the game's behaviour, so
// every sort of this kind must go through this one scheme.
//
// Order is any type with `int compare(const T& a, const T& b)` (positive when a sorts strictly
// before b, 0 for equal keys, negative after) and `void swap(T* a, T* b)`.
#pragma once

namespace SortRuns {

template <class T, class Order> T* findFirst(T* p, int k, const Order& o) {
    if (k <= 1) return p;
    T* rest = findFirst(p + 1, k - 1, o);
    return o.compare(*rest, *p) > 0 ? rest : p;
}

template <class T, class Order> void sortSmall(T* run, int n, const Order& o) {
    for (; n >= 3; ++run, --n) {
        T* m = findFirst(run + 1, n - 1, o);
        if (o.compare(*m, run[0]) > 0) o.swap(m, run);
    }
    if (n == 2 && o.compare(run[1], run[0]) > 0) o.swap(run, run + 1);
}

template <class T> struct Parts {
    T* lowEnd;
    T* highStart;
};

// Moves the elements that sort before the pivot to its left and the others to its right;
// returns the end of the low part and the start of the high part.
template <class T, class Order> Parts<T> partition(T* first, T* last, T* pivot, const Order& o) {
    T* L = first;
    T* R = last;
    T* P = pivot;
    for (;;) {
        // Left scan: past the elements that do not sort after the pivot.
        while (L != R && o.compare(*L, *P) >= 0)
            ++L;
        if (L == R) {
            o.swap(R - 1, P);
            return {R - 1, R};
        }
        // Right scan: back to an element that sorts before the pivot.
        for (;;) {
            --R;
            if (o.compare(*R, *P) > 0) break;
            if (R == first) {
                o.swap(P, first);
                return {first, L == first ? L + 1 : L};
            }
        }
        if (R < L) {
            T* R1 = R + 1;
            if (L != R1) return {R1, L};
            if (P > L) {
                o.swap(P, L);
                return {L, L + 1};
            }
            o.swap(R, P);
            return {R, L};
        }
        o.swap(L, R);
        if (P > R) {
            o.swap(P, R);
            P = R;
            ++R;
            ++L;
        } else if (P >= L) {
            ++L;
        } else {
            o.swap(P, L);
            P = L;
        }
        if (L != R) continue;
        if (P >= L) {
            o.swap(P, L);
            return {L, L + 1};
        }
        --L;
        o.swap(P, L);
        return {L, R};
    }
}

template <class T, class Order> void sortRun(T* first, T* last, const Order& o) {
    while (last - first >= 2) {
        const int n = int(last - first);
        if (n <= 8) {
            sortSmall(first, n, o);
            return;
        }
        const Parts<T> parts = partition(first, last, first + 82139 % n, o);
        const long lowSize = parts.lowEnd - first;
        const long highSize = last - parts.highStart;
        if (lowSize < highSize) {
            sortRun(first, parts.lowEnd, o);
            first = parts.highStart;
        } else {
            sortRun(parts.highStart, last, o);
            last = parts.lowEnd;
        }
    }
}

} // namespace SortRuns
