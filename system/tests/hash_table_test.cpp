/*
 * Tests the string-keyed hash table and the wildcard matcher. The table tests follow a table from
 * sizing through insertion, lookup and iteration to destruction, and cover both tables that
 * allocate their memory and one built in a caller's buffer. They rely on a table keeping the key
 * pointers it is given, so key strings have to outlive their table entries. The wildcard tests run
 * one list of cases through both matching functions, which must agree.
 */
#include "system/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using System::HASHTABLE;

// Two different keys of `length` characters from `alphabet` with equal hashes.
std::pair<std::string, std::string> findCollision(const std::string& alphabet, int length) {
    // Remembers the first key seen for each hash and walks all keys of the given length until a
    // hash comes up twice.
    std::unordered_map<uint32_t, std::string> seen;
    std::string key(size_t(length), alphabet[0]);
    std::vector<size_t> digits(size_t(length), 0);
    for (;;) {
        for (int i = 0; i < length; ++i)
            key[size_t(i)] = alphabet[digits[size_t(i)]];
        // emplace leaves an existing entry alone, so when nothing is added the iterator points at
        // the earlier key with this hash. No key is generated twice, so the two keys differ.
        auto [it, added] = seen.emplace(HASHTABLE::Hash(key.c_str(), HASHTABLE::kSeed), key);
        if (!added) return {it->second, key};
        int i = 0;
        // Counts up like an odometer with the first character turning fastest: a digit that
        // reaches the alphabet size goes back to 0 and carries into the next.
        while (i < length && ++digits[size_t(i)] == alphabet.size())
            digits[size_t(i++)] = 0;
        // The carry ran past the last digit, so every key was tried; a pair of empty strings
        // reports that no collision exists.
        if (i == length) return {};
    }
}

// Tables from Create must be given back through Destroy and not through delete, which unique_ptr
// would use by default.
struct TableDeleter {
    void operator()(HASHTABLE* table) const { HASHTABLE::Destroy(table); }
};
using TablePtr = std::unique_ptr<HASHTABLE, TableDeleter>;

TEST(HashTable, SizeForRoundsUpToAPowerOfTwo) {
    struct Case {
        int n;
        int slots;
    } cases[] = {{-3, 1},      {0, 1},       {1, 1},       {2, 2},      {3, 4},
                 {1000, 1024}, {1024, 1024}, {1025, 2048}, {2000, 2048}};
    for (const Case& c : cases) {
        int slots = 0;
        size_t bytes = HASHTABLE::SizeFor(c.n, &slots);
        EXPECT_EQ(slots, c.slots) << c.n;
        // One block holds everything: 24 bytes, then a node and 4 more bytes for each slot. A
        // count below 1 is sized as one slot.
        EXPECT_EQ(bytes, 24 + (sizeof(HASHTABLE::Node) + 4) * size_t(c.slots)) << c.n;
    }
    // The slot output may be null. 5 rounds up to 8, so both calls give the same size.
    EXPECT_EQ(HASHTABLE::SizeFor(5, nullptr), HASHTABLE::SizeFor(8, nullptr));
}

TEST(HashTable, HashIsDjb2OverTheTextAndItsTerminator) {
    EXPECT_EQ(HASHTABLE::Hash("", 5381), 177573u);
    // Each byte multiplies the hash by 33 and is then added, with the closing zero as one more
    // step. The empty string therefore gives 5381 * 33 = 177573 and not the seed itself.
    EXPECT_EQ(HASHTABLE::Hash("a", 5381), (5381u * 33 + 'a') * 33);
    EXPECT_EQ(HASHTABLE::Hash("", 7), 7u * 33);
    // Bytes are taken unsigned.
    EXPECT_EQ(HASHTABLE::Hash("\xff", 0), 255u * 33);
}

TEST(HashTable, PoolOfOneThousandEntriesTakes1024Keys) {
    TablePtr table(HASHTABLE::Create(1000, 0));
    // All keys are made before the first insert. Growing the vector later could move the strings
    // and leave the table with dangling key pointers.
    std::vector<std::string> keys;
    for (int i = 0; i < 1025; ++i)
        keys.push_back("KEY" + std::to_string(i));
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(HASHTABLE::Insert(table.get(), keys[i].c_str(), &keys[i]),
                  HASHTABLE::INSERT_ADDED);
    EXPECT_TRUE(HASHTABLE::IsFull(table.get()));
    // 1000 is rounded up to 1024 nodes, so the 1025th key is the first to be refused, and it must
    // leave no trace for Find.
    EXPECT_EQ(HASHTABLE::Insert(table.get(), keys[1024].c_str(), &keys[1024]),
              HASHTABLE::INSERT_FULL);
    EXPECT_EQ(HASHTABLE::Find(table.get(), keys[1024].c_str()), nullptr);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(HASHTABLE::Find(table.get(), keys[i].c_str()), &keys[i]) << keys[i];
    // Replacing an existing key needs no node.
    int other = 0;
    EXPECT_EQ(HASHTABLE::Insert(table.get(), "KEY5", &other), HASHTABLE::INSERT_REPLACED);
    EXPECT_EQ(HASHTABLE::Find(table.get(), "KEY5"), &other);
}

TEST(HashTable, TinyTableHasOneNode) {
    for (int n : {0, 1}) {
        TablePtr table(HASHTABLE::Create(n, 0));
        int a = 1, b = 2;
        EXPECT_EQ(HASHTABLE::Insert(table.get(), "A", &a), HASHTABLE::INSERT_ADDED);
        EXPECT_EQ(HASHTABLE::Insert(table.get(), "B", &b), HASHTABLE::INSERT_FULL);
        EXPECT_EQ(HASHTABLE::Find(table.get(), "A"), &a);
    }
}

TEST(HashTable, SecondInsertReplacesValueAndKeepsFirstKeyPointer) {
    TablePtr table(HASHTABLE::Create(8, 0));
    // Same text at two addresses, so the iterator can show which of the two pointers the table
    // kept.
    static const char first[] = "SAME";
    std::string second = "SAME";
    int a = 1, b = 2;
    EXPECT_EQ(HASHTABLE::Insert(table.get(), first, &a), HASHTABLE::INSERT_ADDED);
    EXPECT_EQ(HASHTABLE::Insert(table.get(), second.c_str(), &b), HASHTABLE::INSERT_REPLACED);
    EXPECT_EQ(HASHTABLE::Find(table.get(), "SAME"), &b);
    HASHTABLE::Iterator it;
    HASHTABLE::IterInit(&it, table.get());
    const char* key = nullptr;
    EXPECT_EQ(HASHTABLE::IterNext(&it, &key), &b);
    // Compares addresses, not text, because both sides are char pointers.
    EXPECT_EQ(key, first);
    EXPECT_EQ(HASHTABLE::IterNext(&it, &key), nullptr);
    EXPECT_EQ(key, nullptr);
}

TEST(HashTable, KeysWithEqualHashesStayApart) {
    // Such pairs exist because raising one character by 1 and lowering the next by 33 cancels out:
    // "AQA" and "B0A" hash alike.
    auto [one, two] = findCollision("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", 3);
    ASSERT_FALSE(one.empty());
    ASSERT_NE(one, two);
    ASSERT_EQ(HASHTABLE::Hash(one.c_str(), 5381), HASHTABLE::Hash(two.c_str(), 5381));

    TablePtr table(HASHTABLE::Create(4, 0));
    int a = 1, b = 2;
    EXPECT_EQ(HASHTABLE::Find(table.get(), two.c_str()), nullptr);
    EXPECT_EQ(HASHTABLE::Insert(table.get(), one.c_str(), &a), HASHTABLE::INSERT_ADDED);
    // A lookup that compared hashes without comparing the text would return the first key's value
    // here.
    EXPECT_EQ(HASHTABLE::Find(table.get(), two.c_str()), nullptr);
    EXPECT_EQ(HASHTABLE::Insert(table.get(), two.c_str(), &b), HASHTABLE::INSERT_ADDED);
    EXPECT_EQ(HASHTABLE::Find(table.get(), one.c_str()), &a);
    EXPECT_EQ(HASHTABLE::Find(table.get(), two.c_str()), &b);
}

TEST(HashTable, IterationGoesBySlotThenNewestFirst) {
    // Keys that land in slots 1 and 3 of a four-slot table.
    std::vector<std::string> slot1, slot3;
    // The mask 3 picks the slot in a four-slot table, the size created below. Collecting stops
    // once both slots have two keys.
    for (int i = 0; slot1.size() < 2 || slot3.size() < 2; ++i) {
        std::string key = "K" + std::to_string(i);
        uint32_t slot = HASHTABLE::Hash(key.c_str(), 5381) & 3;
        if (slot == 1 && slot1.size() < 2) slot1.push_back(key);
        if (slot == 3 && slot3.size() < 2) slot3.push_back(key);
    }
    TablePtr table(HASHTABLE::Create(4, 0));
    int values[4] = {};
    // Inserts alternate between the slots, so the expected order matches neither the insertion
    // order nor its reverse.
    HASHTABLE::Insert(table.get(), slot3[0].c_str(), &values[0]);
    HASHTABLE::Insert(table.get(), slot1[0].c_str(), &values[1]);
    HASHTABLE::Insert(table.get(), slot3[1].c_str(), &values[2]);
    HASHTABLE::Insert(table.get(), slot1[1].c_str(), &values[3]);

    std::vector<std::string> order;
    HASHTABLE::Iterator it;
    HASHTABLE::IterInit(&it, table.get());
    const char* key = nullptr;
    while (HASHTABLE::IterNext(&it, &key))
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{slot1[1], slot1[0], slot3[1], slot3[0]}));
    // The end stays the end; IterBegin starts again.
    EXPECT_EQ(HASHTABLE::IterNext(&it, &key), nullptr);
    HASHTABLE::IterBegin(&it);
    EXPECT_EQ(HASHTABLE::IterNext(&it, &key), &values[3]);
}

TEST(HashTable, InitInCallerMemory) {
    alignas(8) unsigned char memory[512];
    EXPECT_EQ(HASHTABLE::Init(memory, sizeof memory, 3), nullptr); // not a power of two
    EXPECT_EQ(HASHTABLE::Init(memory, 100, 8), nullptr);           // too small
    EXPECT_EQ(HASHTABLE::Init(memory + 4, 400, 8), nullptr);       // misaligned
    HASHTABLE* table = HASHTABLE::Init(memory, sizeof memory, 8);
    ASSERT_NE(table, nullptr);
    // The table does not own this memory, so Destroy leaves the buffer in place and the table's
    // fields may still be read after it.
    EXPECT_EQ(table->owned, 0);
    EXPECT_EQ(table->seed, 5381u);
    int a = 7;
    EXPECT_EQ(HASHTABLE::Insert(table, "X", &a), HASHTABLE::INSERT_ADDED);
    EXPECT_EQ(HASHTABLE::Find(table, "X"), &a);
    HASHTABLE::Destroy(table);
    // A destroyed table still answers calls: lookups find nothing and inserts report that it is
    // full.
    EXPECT_EQ(table->slotMask, 0);
    EXPECT_EQ(HASHTABLE::Find(table, "X"), nullptr);
    EXPECT_EQ(HASHTABLE::Insert(table, "X", &a), HASHTABLE::INSERT_FULL);
}

// "*AB" on "AAB" needs the star to give way after a false start at the first A, and "a*?" on "a"
// fails because a question mark must take one character.
TEST(Wildcard, MatchesStarAndQuestionMark) {
    struct Case {
        const char* pattern;
        const char* text;
        int expected;
    } cases[] = {
        {"*", "", 1},
        {"*", "anything", 1},
        {"", "", 1},
        {"", "a", 0},
        {"a?c", "abc", 1},
        {"a?c", "aXc", 1},
        {"a?c", "ac", 0},
        {"A?C", "abc", 0},
        {"abc", "ABC", 0},
        {"*AB", "AAB", 1},
        {"a*b*c", "axxbyyc", 1},
        {"a*b", "ab", 1},
        {"*.ini", "x.ini.bak", 0},
        {"*.ini", "common.ini", 1},
        {"ab**", "ab", 1},
        {"?", "", 0},
        {"a*?", "a", 0},
        {"*x*y", "axbxcy", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(System::WildcardMatch(c.pattern, c.text), c.expected)
            << c.pattern << " / " << c.text;
        EXPECT_EQ(System::WildcardMatchCopy(c.pattern, c.text), c.expected)
            << c.pattern << " / " << c.text;
    }
}

TEST(Wildcard, CopyCutsOverlongInput) {
    std::string longText(2000, 'a');
    EXPECT_EQ(System::WildcardMatchCopy("a*", longText.c_str()), 1);
    // Both arguments are 2000 literal characters. Cutting only one of them would leave unequal
    // lengths and break the match.
    EXPECT_EQ(System::WildcardMatchCopy(longText.c_str(), longText.c_str()), 1);
}

} // namespace
