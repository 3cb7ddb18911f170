/*
 * Checks how blocks are named when allocated and shown in the memory log, how a list draws its
 * links from a fixed pool and then from the heap, and a few integer and matrix helpers. The tests
 * that allocate use a fixture that starts the allocator on a reset memory system and takes it down
 * again. The others work on stack buffers or plain values and need no heap.
 */
#include "system/alloc_tagged.h"

#include "platform/mem/mem.h"
#include "system/game_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class AllocTagged : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 20));
    }
    // Undoes SetUp in reverse: the allocator shuts down while the memory system below it still
    // exists.
    void TearDown() override {
        System::TufaMemory::Shutdown();
        MEM_reset();
    }
};

TEST_F(AllocTagged, NamesBlocksModuleColonColonName) {
    struct Case {
        const char* module;
        const char* name;
        std::string expected;
    };
    const std::string longName(300, 'n');
    // An empty and a null module both drop the "::" as well. The last case joins to 303 characters
    // and must be cut to 255. The table keeps only the pointer from longName, so that string has
    // to outlive it.
    const Case cases[] = {
        {"System::AsynchLoader", "instance", "System::AsynchLoader::instance"},
        {"", "plain", "plain"},
        {nullptr, "plain", "plain"},
        {"M", longName.c_str(), ("M::" + longName).substr(0, 255)},
    };
    for (const Case& c : cases) {
        void* block = System::AllocTagged(c.module, c.name, 40, 0, 64, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        EXPECT_EQ(std::string(MEM_getname(block)), c.expected);
        MEM_free(block);
    }
}

// A name that already holds "::" is kept as it is, and a null name leaves the bare prefix. The
// prefix is 14 characters, so of the 200 x's only 113 fit within the 127 that are kept.
TEST_F(AllocTagged, FileSystemHookPrefixesUntaggedNames) {
    const std::string longName(200, 'x');
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"data/a.bin", "SYSTEM::FILE::data/a.bin"},
        {"Audio::bank", "Audio::bank"},
        {nullptr, "SYSTEM::FILE::"},
        {longName.c_str(), ("SYSTEM::FILE::" + longName).substr(0, 127)},
    };
    for (const Case& c : cases) {
        void* block = FILESYS_tagallocator(c.name, 16, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(MEM_getname(block)), c.expected);
        MEM_free(block);
    }
}

// A "::" in the name does not always settle the category: "Match::ball" stays unchanged, while the
// file under data/gui still gets "GUI::" in front.
TEST(MemoryLogNames, CategoryAndDisplayName) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"SYSTEM::FILE::data/gui/x.big", "GUI::SYSTEM::FILE::data/gui/x.big"},
        {"FONTSHAPE big", "GUI::FONTSHAPE big"},
        {"PartUV2 block", "SGSM::QVGL::PartUV2 block"},
        {"RAM HIGH", "--::RAM HIGH"},
        {"Match::ball", "Match::ball"},
        {"unnamed block", "GLOBALNEW::unnamed block"},
        {nullptr, "GLOBALNEW::Unnamed block of memory"},
    };
    for (const Case& c : cases) {
        char buffer[128];
        EXPECT_STREQ(MEMLOG_blockname(c.name, buffer, sizeof buffer), c.expected)
            << (c.name ? c.name : "null");
    }
    // Eight bytes leave room for seven characters and the NUL, so the text is cut but still
    // terminated.
    char tiny[8];
    EXPECT_STREQ(MEMLOG_blockname("SYSTEM::FILE::data/gui/x", tiny, sizeof tiny), "GUI::SY");
}

TEST_F(AllocTagged, ListTakesLinksFromPoolThenMemoryAndGivesThemBack) {
    alignas(16) unsigned char poolBytes[2 * sizeof(System::ListLink)];
    FreeList pool;
    FREELIST_init(&pool, poolBytes, sizeof poolBytes, sizeof(System::ListLink));
    System::List list;
    list.pool = &pool;
    int elements[4] = {0, 1, 2, 3};
    // Measured once the pool is set up, so that later differences come from links alone.
    const int freeBefore = MEM_totalfree(0);
    for (int& e : elements)
        ASSERT_NE(list.Append(&e), nullptr);
    EXPECT_EQ(list.count, 4);
    EXPECT_LT(MEM_totalfree(0), freeBefore); // two links beyond the pool came from memory
    // A null predecessor means the front. The same element is now in the list twice, which is
    // allowed because the list stores pointers and does not compare them.
    ASSERT_NE(list.InsertAfter(nullptr, &elements[3]), nullptr);
    const int order[] = {3, 0, 1, 2, 3};
    for (int expected : order)
        EXPECT_EQ(*static_cast<int*>(list.PopFront()), expected);
    EXPECT_EQ(list.PopFront(), nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(MEM_totalfree(0), freeBefore);
    EXPECT_TRUE(MEM_validateall());
    // Both pool links are back: two more fit without touching memory.
    list.Append(&elements[0]);
    list.Append(&elements[1]);
    EXPECT_EQ(MEM_totalfree(0), freeBefore);
    list.Clear();
}

// The 53 bytes hold three elements of 16; the 5 left over must not be handed out as a fourth.
TEST(FreeList, ThreadsElementsInAddressOrder) {
    alignas(8) unsigned char bytes[3 * 16 + 5];
    FreeList pool;
    FREELIST_init(&pool, bytes, sizeof bytes, 16);
    EXPECT_EQ(FREELIST_alloc(&pool), bytes);
    EXPECT_EQ(FREELIST_alloc(&pool), bytes + 16);
    EXPECT_EQ(FREELIST_alloc(&pool), bytes + 32);
    EXPECT_EQ(FREELIST_alloc(&pool), nullptr);
    FREELIST_init(&pool, bytes, sizeof bytes, 2); // too small to hold a link
    EXPECT_EQ(FREELIST_alloc(&pool), nullptr);
}

// The result is rounded down: 16777215 is one less than 4096 squared and gives 4095. The last rows
// check the top of the 32-bit range.
TEST(SmallHelpers, IntegerSquareRootIsExact) {
    const uint32_t cases[][2] = {{0, 0},
                                 {1, 1},
                                 {255, 15},
                                 {256, 16},
                                 {65535, 255},
                                 {65536, 256},
                                 {16777215, 4095},
                                 {16777216, 4096},
                                 {4294836224u, 65534},
                                 {4294836225u, 65535},
                                 {4294967295u, 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(MATH_isqrt(c[0]), c[1]) << c[0];
    // The 64-bit r keeps the product from overflowing before the cast; the largest square, below
    // 65536 squared, still fits 32 bits.
    for (uint64_t r = 1; r < 65536; r += 97) {
        EXPECT_EQ(MATH_isqrt(uint32_t(r * r - 1)), r - 1);
        EXPECT_EQ(MATH_isqrt(uint32_t(r * r)), r);
    }
}

TEST(SmallHelpers, ClampLowerBoundAndMatrixProduct) {
    // With the bounds crossed, the upper one wins.
    EXPECT_EQ(MATH_clampInt(5, 10, 3), 3);
    EXPECT_EQ(MATH_clampInt(-4, 0, 9), 0);
    EXPECT_EQ(MATH_clampInt(4, 0, 9), 4);

    // Each record is 16 bytes with its key in the first word. Key 3 must find the first of the two
    // equal records, key 4 the next larger one (7), and key 8 ends past the last record with
    // result 0.
    uint32_t records[4][4] = {{1}, {3}, {3}, {7}};
    const uint8_t* base = reinterpret_cast<const uint8_t*>(records);
    struct Case {
        uint32_t key;
        int index;
        uint32_t result;
    } cases[] = {{3, 1, 3}, {4, 3, 7}, {0, 0, 1}, {8, 4, 0}};
    for (const Case& c : cases) {
        // The search moves this pointer to the record it finds, so each case starts again from the
        // base.
        const uint8_t* at = base;
        EXPECT_EQ(System::LowerBound(4, &at, c.key), c.result) << c.key;
        EXPECT_EQ(at, base + c.index * 16) << c.key;
    }

    float a[16], b[16], expected[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = float(i + 1);
        // Small whole numbers from -2 to 2 keep every sum exact in float, which is why the results
        // can be compared with plain equality.
        b[i] = float((i * 7) % 5 - 2);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Worked out beforehand, because the call below overwrites a.
            expected[i * 4 + j] = 0;
            for (int k = 0; k < 4; ++k)
                expected[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
        }
    MATRIX_multiplyTo(a, b, a); // the output may be an input
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a[i], expected[i]);
}

} // namespace
