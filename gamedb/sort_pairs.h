// Sorting of {key, value} pairs: query results, pick lists, squads and league tables are ordered by
// one quick sort with a fixed pivot rule (the pair at 82139 modulo the run length) and selection
// sorts for runs of up to 8 pairs. It is not stable, and which of several equal pairs comes first
// is part of the game's behaviour (captains, takers, first of a list), so the order must be kept
// exactly as these rules give it.
#pragma once
#include <cstdint>

namespace DB {
class ResultSet;
}

struct IntPair {
    int32_t key;
    int32_t value;
};

// A growable vector of pairs holding one pair inline until it first grows; its blocks hold one
// pair more than the capacity, the pair after the last used one set to {0, 0}.
class PairVector {
  public:
    PairVector() : count_(0), capacity_(1), inline_{0, 0}, data_(&inline_) {}
    ~PairVector();
    PairVector(const PairVector&) = delete;
    PairVector& operator=(const PairVector&) = delete;

    // Grows the capacity to at least n (n of 0 or less only sets the capacity). False when the
    // block cannot be had.
    bool Reserve(int n);
    // Inserts [first, last) before position; the capacity grows to the larger of twice itself and
    // the needed count.
    bool InsertRange(int position, const IntPair* first, const IntPair* last);
    bool PushBack(int32_t key, int32_t value);

    IntPair* begin() { return data_; }
    IntPair* end() { return data_ + count_; }
    IntPair& operator[](int i) { return data_[i]; }
    const IntPair& operator[](int i) const { return data_[i]; }
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    bool IsInline() const { return data_ == &inline_; }

  private:
    int count_;
    int capacity_;
    IntPair inline_;
    IntPair* data_;
};

// A -1-terminated vector of ints (row indexes), one entry inline; blocks of count + 1 ints come
// from the current database's allocator.
class SortIndex {
  public:
    SortIndex() : count_(0), capacity_(0), inline_(-1), data_(&inline_) {}
    // n entries set to fill, then -1.
    SortIndex(int n, int fill);
    ~SortIndex();
    SortIndex(const SortIndex&) = delete;
    SortIndex& operator=(const SortIndex&) = delete;

    // Exchanges two vectors (one using its inline entry is re-pointed).
    void Swap(SortIndex& other);
    int Count() const { return count_; }
    int& operator[](int i) { return data_[i]; }
    int operator[](int i) const { return data_[i]; }
    const int* data() const { return data_; }

  private:
    int count_;
    int capacity_;
    int inline_;
    int* data_;
};

// The key sort's order: direction +1 ascending, -1 descending (field names the int field that
// result sorts read the keys from).
struct SortComparator {
    const char* field;
    int direction;
};

void SwapIntPairs(IntPair* a, IntPair* b);
// Sorts [first, last) by key in the comparator's direction.
void SortPairs(IntPair* first, IntPair* last, const SortComparator& comparator);
// The league-table instance: by value, descending.
void SortPairsByValue(IntPair* first, IntPair* last);

// The order of a result's rows sorted by an int field: order[k] is the index of the row that
// comes k-th. (The result itself is left as it is: readers go through the order.)
bool DB_sortResultByField(const DB::ResultSet* result, const SortComparator& comparator,
                          SortIndex* order);
