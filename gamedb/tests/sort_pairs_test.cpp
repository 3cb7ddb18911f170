// The pair sort's exact order: pivot at 82139 modulo the run length, selection sorts for short
// runs, and equal keys that do not keep their order.
#include "gamedb/sort_pairs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sorts keys (values are the starting positions) and returns the values in their new order.
std::vector<int> sortedValues(const std::vector<int>& keys, int direction) {
    std::vector<IntPair> pairs;
    for (size_t i = 0; i < keys.size(); ++i)
        pairs.push_back({keys[i], int(i)});
    SortPairs(pairs.data(), pairs.data() + pairs.size(), SortComparator{"", direction});
    std::vector<int> values;
    for (const IntPair& p : pairs)
        values.push_back(p.value);
    return values;
}

TEST(SortPairs, ReproducesTheExactUnstableOrder) {
    struct Case {
        std::vector<int> keys;
        int direction;
        std::vector<int> values;
    } cases[] = {
        {{2, 2, 1}, 1, {2, 1, 0}},  // {2,a},{2,b},{1,c} -> c, b, a
        {{1, 3, 2}, -1, {1, 2, 0}}, // descending: 3, 2, 1
        {{5, 5, 5}, 1, {0, 1, 2}},  // nothing sorts before another
        {{7}, 1, {0}},              //
        // Nine equal keys: the pivot (index 5) is exchanged with the last pair.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, {0, 1, 2, 3, 4, 8, 6, 7, 5}},
        // The pivot (a 0 at index 5) goes to the front, the rest by selection.
        {{1, 0, 1, 0, 1, 0, 1, 0, 1}, 1, {5, 1, 3, 7, 4, 0, 6, 2, 8}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedValues(c.keys, c.direction), c.values);
}

TEST(SortPairs, LongRunsComeOutOrderedInEitherDirection) {
    std::vector<int> keys;
    for (int i = 0; i < 500; ++i)
        keys.push_back(int((i * 7919u) % 97) - 40);
    keys.push_back(INT32_MIN);
    keys.push_back(INT32_MAX); // no overflow in the comparison
    for (int direction : {1, -1}) {
        std::vector<int> order = sortedValues(keys, direction);
        ASSERT_EQ(order.size(), keys.size());
        std::vector<bool> seen(keys.size());
        for (size_t i = 0; i < order.size(); ++i) {
            seen[size_t(order[i])] = true;
            if (i > 0) {
                long long prev = keys[size_t(order[i - 1])], cur = keys[size_t(order[i])];
                EXPECT_LE(direction * prev, direction * cur) << i;
            }
        }
        for (bool s : seen)
            EXPECT_TRUE(s);
    }
}

TEST(SortPairs, TheLeagueTableInstanceSortsByValueDescending) {
    IntPair p[] = {{1, 10}, {2, 30}, {3, 20}, {4, 30}};
    SortPairsByValue(p, p + 4);
    EXPECT_EQ(p[0].key, 2);
    EXPECT_EQ(p[1].key, 4);
    EXPECT_EQ(p[2].key, 3);
    EXPECT_EQ(p[3].key, 1);
}

TEST(PairVector, GrowsPastItsInlinePairAndKeepsAPairTerminator) {
    PairVector v;
    EXPECT_TRUE(v.IsInline());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(v.PushBack(i, 10 * i));
    EXPECT_FALSE(v.IsInline());
    EXPECT_EQ(v.Count(), 5);
    EXPECT_GE(v.Capacity(), 5);
    ASSERT_TRUE(v.InsertRange(0, &v[3], &v[5])); // a range from inside the vector
    EXPECT_EQ(v.Count(), 7);
    EXPECT_EQ(v[0].key, 3);
    EXPECT_EQ(v[1].key, 4);
    EXPECT_EQ(v[2].key, 0);
    EXPECT_EQ(v.end()->key, 0);
    EXPECT_EQ(v.end()->value, 0);
}

TEST(SortIndex, IsFilledAndTerminatedAndSwapsInlineEntries) {
    SortIndex a(3, 7);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[2], 7);
    EXPECT_EQ(a.data()[3], -1);
    SortIndex b;
    b.Swap(a);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.data()[0], -1); // re-pointed at its own inline entry
}

} // namespace
