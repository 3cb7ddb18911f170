#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/mem/mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(PITCHSIDE_ASAN) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MEM_TEST_ASAN 1
#else
#define MEM_TEST_ASAN 0
#endif

namespace mem_test {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

constexpr size_t kRam = 1 << 20;
constexpr int kPool = 5;

uintptr_t addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Damages a byte the manager keeps poisoned under the sanitizer.
void poke(void* p, unsigned char value) {
#if MEM_TEST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, 1);
#endif
    *static_cast<volatile unsigned char*>(p) = value;
}

// Sends the print system's output to standard error, where a death test can see it.
void printToStandardError() {
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    PRINT_reset();
}

// Class 0 over a small heap region, plus an aligned buffer for a pool class of known layout.
class MemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(kRam), 0);
        buffer_ = static_cast<unsigned char*>(std::aligned_alloc(128, 10240));
    }
    void TearDown() override {
        MEM_reset();
        std::free(buffer_);
        unsetenv("PRINT_DEVICE");
        PRINT_reset();
    }
    // Alignment 16 everywhere, no extra bytes, no names: block placement is plain arithmetic.
    int makePool(bool names = false) {
        return MEMCLASS_create(kPool, "Pool", buffer_, 10240, 16, 16, 0, false, names, false);
    }
    // Allocates what is left of the pool as one block (total = need + 15 + 16).
    void* fillPool() { return MEM_allocquiet(nullptr, MEM_largestfree(kPool) - 31, kPool); }

    unsigned char* buffer_ = nullptr;
};

TEST_F(MemTest, ClassCreationSizesAndRefusals) {
    // 156 bytes of low sentinel and record round up to 256, less the 16-byte header; the high
    // sentinel takes the last 48.
    EXPECT_EQ(MEMCLASS_create(kPool, "Pool", buffer_, 10240, 16, 128, 0, false, true, false), 9952);
    EXPECT_EQ(MEM_largestfree(kPool), 9952);
    EXPECT_EQ(MEM_totalfree(kPool), 9952 - 16);
    EXPECT_TRUE(MEM_validate(kPool));
    EXPECT_EQ(MEMCLASS_getfree(), 2);
    ASSERT_NE(MEMCLASS_get(kPool), nullptr);
    EXPECT_EQ(std::string(MEMCLASS_get(kPool)->name, 4), "Pool");

    struct Case {
        const char* what;
        int number, alignment, alt, extra;
        bool endMarker;
        size_t size;
    };
    const Case refused[] = {
        {"number in use", kPool, 16, 128, 0, false, 10240},
        {"number too high", 64, 16, 128, 0, false, 10240},
        {"negative number", -1, 16, 128, 0, false, 10240},
        {"alignment not a power of two", 6, 24, 128, 0, false, 10240},
        {"alternate alignment zero", 6, 16, 0, 0, false, 10240},
        {"end marker without room", 6, 16, 128, 2, true, 10240},
        {"negative extra bytes", 6, 16, 128, -4, false, 10240},
        {"region too small", 6, 16, 128, 0, false, 200},
    };
    std::vector<unsigned char> other(10240);
    for (const Case& c : refused) {
        EXPECT_EQ(MEMCLASS_create(c.number, "X", other.data(), c.size, c.alignment, c.alt, c.extra,
                                  c.endMarker, false, false),
                  0)
            << c.what;
    }
    EXPECT_EQ(MEMCLASS_get(64), nullptr);
    EXPECT_EQ(MEMCLASS_get(6), nullptr);
}

TEST_F(MemTest, AlignmentAndHeaderOffsetFromEitherEnd) {
    struct Case {
        int alignment, headerBytes;
        MemType memtype;
        uintptr_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 16},      {0, 0, MEMTYPE_ALTALIGN, 128}, {64, 16, 0, 64},
        {4096, 0, 0, 4096}, {32, 8, MEMTYPE_HIGH, 32},     {1024, 100, MEMTYPE_HIGH, 1024},
        {8, 3, 0, 8},
    };
    for (const Case& c : cases) {
        void* p = MEM_allocalign("aligned", 200, c.alignment, c.headerBytes, c.memtype);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((addr(p) + c.headerBytes) % c.expected, 0u)
            << c.alignment << "/" << c.headerBytes << "/" << c.memtype;
        std::memset(p, 0x11, 200);
        EXPECT_TRUE(MEM_validate(0));
        EXPECT_TRUE(MEM_free(p));
        EXPECT_TRUE(MEM_validate(0));
    }
    // Everything given back: one free block again.
    EXPECT_EQ(MEM_totalfree(0), MEM_largestfree(0) - 16);
}

TEST_F(MemTest, HighEndBlocksStackDownwards) {
    void* low = MEM_alloc("low", 100, 0);
    void* first = MEM_alloc("first", 100, MEMTYPE_HIGH);
    void* second = MEM_alloc("second", 100, MEMTYPE_HIGH);
    EXPECT_GT(addr(first), addr(second));
    EXPECT_GT(addr(second), addr(low));
    EXPECT_TRUE(MEM_validate(0));
}

TEST_F(MemTest, ZeroBytesGiveAValidSmallestBlock) {
    ASSERT_GT(makePool(), 0);
    void* a = MEM_alloc(nullptr, 0, kPool);
    void* b = MEM_alloc(nullptr, 0, kPool);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(MEM_size(a), 0);
    EXPECT_GE(addr(b) - addr(a), 16u + 8u); // header + the 8-byte smallest room
    EXPECT_TRUE(MEM_free(a));
    EXPECT_TRUE(MEM_free(b));
    EXPECT_TRUE(MEM_validate(kPool));
}

TEST_F(MemTest, SplitOnlyBeyondAlignmentSlackAnd48) {
    // total = size + 15 + 16; the rest of the free block is kept only when it exceeds 15 + 48.
    struct Case {
        int slack;
        bool splits;
    };
    for (Case c : {Case{63, false}, Case{64, true}}) {
        const int span = makePool();
        void* p = MEM_alloc(nullptr, span - 31 - c.slack, kPool);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MEM_largestfree(kPool) > 0, c.splits) << c.slack;
        EXPECT_TRUE(MEM_validate(kPool));
        EXPECT_EQ(MEMCLASS_destroy(kPool), 1);
    }
}

TEST_F(MemTest, LargestFlagPicksTheLargestFreeBlock) {
    ASSERT_GT(makePool(), 0);
    void* small = MEM_alloc(nullptr, 2000, kPool);
    void* pin1 = MEM_alloc(nullptr, 16, kPool);
    void* large = MEM_alloc(nullptr, 5000, kPool);
    void* pin2 = MEM_alloc(nullptr, 16, kPool);
    ASSERT_NE(fillPool(), nullptr);
    ASSERT_TRUE(MEM_free(small));
    ASSERT_TRUE(MEM_free(large));

    void* best = MEM_alloc(nullptr, 100, kPool | MEMTYPE_LARGEST);
    EXPECT_GT(addr(best), addr(pin1));
    EXPECT_LT(addr(best), addr(pin2));
    void* first = MEM_alloc(nullptr, 100, kPool);
    EXPECT_LT(addr(first), addr(pin1));
    EXPECT_TRUE(MEM_validate(kPool));
}

TEST_F(MemTest, NamesAreKeptBehindTheData) {
    char* p = static_cast<char*>(MEM_alloc("player", 40, 0));
    void* anon = MEM_allocanon(40);
    ASSERT_NE(MEM_getname(p), nullptr);
    EXPECT_STREQ(MEM_getname(p), "player");
    EXPECT_EQ(MEM_getname(p), p + 40 + 8); // behind the data and the 8 extra bytes
    EXPECT_EQ(MEM_getname(anon), nullptr);
    EXPECT_EQ(MEM_getmemtype(p), MemType{MEMTYPE_NAMED | MEMTYPE_ENDMARK});
    EXPECT_EQ(MEM_getmemtype(anon), MemType{MEMTYPE_ENDMARK});

    ASSERT_GT(makePool(), 0);
    EXPECT_EQ(MEM_getname(MEM_alloc("dropped", 8, kPool)), nullptr); // class keeps no names
}

TEST_F(MemTest, FillValuesOnAllocationAndFree) {
    static std::vector<unsigned char> seen;
    seen.clear();
    MEM_sethooks(nullptr, nullptr, nullptr, [](MemHookInfo* info) {
        const unsigned char* d = static_cast<const unsigned char*>(info->data);
        seen.assign(d + 16, d + info->size); // past the free-list links
    });
    MEM_setfill(1, 0xA5A5A5A5u, 0x5A5A5A5Au);
    unsigned char* p = static_cast<unsigned char*>(MEM_alloc("filled", 64, 0));
    EXPECT_TRUE(std::all_of(p, p + 64, [](unsigned char b) { return b == 0xA5; }));
    std::memset(p, 0, 64);
    EXPECT_TRUE(MEM_free(p));
    ASSERT_EQ(seen.size(), 48u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](unsigned char b) { return b == 0x5A; }));

    MEM_setfill(0, 0xA5A5A5A5u, 0);
    p = static_cast<unsigned char*>(MEM_alloc("plain", 64, 0));
    std::memset(p, 0, 64);
    EXPECT_TRUE(MEM_free(p));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](unsigned char b) { return b == 0; }));
}

// Pages of [from, to) that are resident.
size_t residentPages(const unsigned char* from, const unsigned char* to) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (addr(from) + page - 1) / page * page, last = addr(to) / page * page;
    std::vector<unsigned char> in(last > first ? (last - first) / page : 0);
    if (in.empty() || mincore(reinterpret_cast<void*>(first), last - first, in.data()) != 0)
        return 0;
    return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// Freed memory stays resident for the next load that takes it; the pages go back to the system
// once several megabytes have been freed and not taken again, or when the class is trimmed (at a
// match's end). The blocks around keep their bytes and the class stays whole throughout.
TEST_F(MemTest, FreedPagesGoBackAboveAThresholdOrWhenTrimmed) {
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(size_t(24) << 20), 0);
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), size = size_t(1) << 20;
    auto* before = static_cast<unsigned char*>(MEM_alloc("before", 64, 0));
    ASSERT_NE(before, nullptr);
    std::memset(before, 1, 64);
    unsigned char* big[6] = {};
    unsigned char* fences[6] = {};
    for (int i = 0; i < 6; ++i) {
        big[i] = static_cast<unsigned char*>(MEM_alloc("load buffer", int(size), 0));
        fences[i] = static_cast<unsigned char*>(MEM_alloc("fence", 64, 0));
        ASSERT_TRUE(big[i] && fences[i]);
        std::memset(big[i], 2, size);
        std::memset(fences[i], 3, 64);
    }
    const auto kept = [&](int i) { return residentPages(big[i] + 32, big[i] + size); };
    const size_t whole = size / page - 2;
    // A load buffer freed and loaded again keeps its pages.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(MEM_free(big[0]));
        EXPECT_GE(kept(0), whole) << "round " << round;
        big[0] = static_cast<unsigned char*>(MEM_alloc("load buffer", int(size), 0));
        ASSERT_NE(big[0], nullptr);
        std::memset(big[0], 4, size);
    }
    // Three megabytes freed and not taken again stay; the fourth passes the threshold and gives
    // them all back.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(MEM_free(big[i]));
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(kept(i), whole) << i;
    ASSERT_TRUE(MEM_free(big[3]));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kept(i), 0u) << i;
    // A trim gives back what was freed since, however little.
    ASSERT_TRUE(MEM_free(big[4]));
    EXPECT_GE(kept(4), whole);
    EXPECT_GE(MEM_trimall(), int64_t(size) - 64);
    EXPECT_EQ(kept(4), 0u);
    EXPECT_GE(kept(5), whole) << "a block in use keeps its pages";
    EXPECT_TRUE(MEM_validate(0));
    EXPECT_TRUE(std::all_of(before, before + 64, [](unsigned char b) { return b == 1; }));
    for (unsigned char* fence : fences)
        EXPECT_TRUE(std::all_of(fence, fence + 64, [](unsigned char b) { return b == 3; }));
    // The room given back is handed out again and holds what is written.
    auto* again = static_cast<unsigned char*>(MEM_alloc("again", int(size), 0));
    ASSERT_NE(again, nullptr);
    std::memset(again, 5, size);
    EXPECT_EQ(again[size - 1], 5);
    EXPECT_TRUE(MEM_validate(0));
}

TEST_F(MemTest, FreedNeighboursMergeInAnyOrder) {
    std::array<int, 3> order{0, 1, 2};
    do {
        ASSERT_GT(makePool(), 0);
        void* blocks[3];
        for (void*& b : blocks)
            b = MEM_alloc(nullptr, 100, kPool);
        void* last = fillPool();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(MEM_largestfree(kPool), 0);
        for (int i : order) {
            EXPECT_TRUE(MEM_free(blocks[i]));
            EXPECT_TRUE(MEM_validate(kPool));
        }
        // One free block from the first header to the last block's header.
        EXPECT_EQ(MEM_largestfree(kPool), static_cast<int>(addr(last) - addr(blocks[0])));
        EXPECT_EQ(MEM_totalfree(kPool), MEM_largestfree(kPool) - 16);
        EXPECT_EQ(MEMCLASS_destroy(kPool), 1);
    } while (std::next_permutation(order.begin(), order.end()));
}

// A freed block that merges with free neighbours, and the rest split off a free block, take
// their place in the address-ordered free list from their neighbours there: with free blocks on
// both sides in the list, every step keeps the list whole and in order.
TEST_F(MemTest, MergesAndSplitsAmidOtherFreeBlocksKeepTheListInOrder) {
    ASSERT_GT(makePool(), 0);
    void* blocks[9];
    for (void*& b : blocks)
        b = MEM_alloc(nullptr, 200, kPool);
    // Holes at 1, 3, 5 and 7, each between allocated blocks.
    for (int i : {1, 3, 5, 7})
        ASSERT_TRUE(MEM_free(blocks[i]));
    ASSERT_TRUE(MEM_validate(kPool));
    struct Step {
        int freeIndex;    // the block freed; -1: a block of allocSize is made instead
        MemType allocEnd; // 0: from the low end; MEMTYPE_HIGH: from the high end
        int allocSize;
    } steps[] = {
        {4, 0, 0},              // both neighbours free: 3..5 become one, between 1 and 7
        {-1, 0, 40},            // split from the first hole, which stays before 3..5
        {-1, MEMTYPE_HIGH, 40}, // split from the high end of the class's rest
        {2, 0, 0},              // the front neighbour (the rest of 1) is allocated, 3..5 free
        {6, 0, 0},              // 2..5 free in front, 7 behind: all of 2..7 in one
        {-1, 0, 300},           // split from 2..7, the first that fits
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.freeIndex);
        if (step.freeIndex >= 0) {
            ASSERT_TRUE(MEM_free(blocks[step.freeIndex]));
        } else {
            ASSERT_NE(MEM_alloc(nullptr, step.allocSize, kPool | step.allocEnd), nullptr);
        }
        ASSERT_TRUE(MEM_validate(kPool));
    }
}

TEST_F(MemTest, FreeingGivesBackAlignmentSlack) {
    ASSERT_GT(makePool(), 0);
    const int initial = MEM_largestfree(kPool);
    void* a = MEM_alloc(nullptr, 24, kPool);
    void* b = MEM_allocalign(nullptr, 100, 1024, 0, kPool);
    EXPECT_EQ(addr(b) % 1024, 0u);
    EXPECT_TRUE(MEM_free(b));
    EXPECT_TRUE(MEM_free(a));
    EXPECT_EQ(MEM_largestfree(kPool), initial);
    EXPECT_TRUE(MEM_validate(kPool));
}

TEST_F(MemTest, FullClassReturnsNullWithoutReport) {
    ASSERT_GT(makePool(), 0);
    ASSERT_NE(fillPool(), nullptr);
    EXPECT_EQ(MEM_allocquiet(nullptr, 16, kPool), nullptr);
    EXPECT_EQ(MEM_alloc(nullptr, 16, kPool), nullptr); // out of memory is the caller's to handle
    EXPECT_EQ(MEM_alloc("huge", 0x7FFFFFF0, 0), nullptr);
    EXPECT_TRUE(MEM_validate(kPool));
}

TEST_F(MemTest, OutOfMemoryCallbackMayFreeAndRetry) {
    static void* reserve;
    static int calls;
    reserve = nullptr;
    calls = 0;
    ASSERT_GT(makePool(), 0);
    reserve = fillPool();
    ASSERT_NE(reserve, nullptr);
    MEM_outofmemory = [](const char*, int, MemType) {
        ++calls;
        if (!reserve) return 0;
        MEM_free(reserve);
        reserve = nullptr;
        return 1;
    };
    EXPECT_NE(MEM_alloc("after retry", 100, kPool), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(MEM_allocquiet(nullptr, 20000, kPool), nullptr);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(MEM_validate(kPool));
}

TEST_F(MemTest, DoubleFreeAndStrayAddressesChangeNothing) {
    char* keep = static_cast<char*>(MEM_alloc("keep", 64, 0));
    char* p = static_cast<char*>(MEM_alloc("twice", 64, 0));
    int local = 0;
    void* heap = std::malloc(64);
    EXPECT_TRUE(MEM_free(p));
    const int freeBefore = MEM_totalfree(0);
    EXPECT_FALSE(MEM_free(p));
    EXPECT_FALSE(MEM_free(keep + 16)); // inside a block
    EXPECT_FALSE(MEM_free(&local));
    EXPECT_FALSE(MEM_free(heap));
    EXPECT_TRUE(MEM_free(nullptr));
    EXPECT_EQ(MEM_totalfree(0), freeBefore);
    EXPECT_TRUE(MEM_validate(0));
    std::free(heap);
}

TEST_F(MemTest, ValidateFindsDamage) {
    struct Case {
        const char* what;
        int offset; // from the data address of a 32-byte block named "v"
    };
    const Case cases[] = {
        {"end marker", 32},
        {"signature", -16},
        {"next link", -16 + 8},
        {"previous link", -16 + 12},
        // data + 32 + 8 extra + 2 name bytes, rounded to 16: the free rest; +16: its links
        {"free list link", 48 + 16},
    };
    for (const Case& c : cases) {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(kRam), 0);
        char* p = static_cast<char*>(MEM_alloc("v", 32, 0));
        ASSERT_TRUE(MEM_validate(0));
        poke(p + c.offset, 0x7E);
        EXPECT_FALSE(MEM_validate(0)) << c.what;
        EXPECT_FALSE(MEM_validateall()) << c.what;
    }
    // A block whose frame is damaged is not freed.
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(kRam), 0);
    char* p = static_cast<char*>(MEM_alloc("v", 32, 0));
    poke(p - 16, 'X');
    EXPECT_FALSE(MEM_free(p));
}

TEST_F(MemTest, ResizeInPlace) {
    char* p = static_cast<char*>(MEM_alloc("grow", 2000, 0));
    void* after = MEM_alloc("after", 16, 0);
    const int freeBefore = MEM_totalfree(0);

    EXPECT_EQ(MEM_resize(p, 100), p);
    EXPECT_EQ(MEM_size(p), 100);
    EXPECT_STREQ(MEM_getname(p), "grow");
    EXPECT_GT(MEM_totalfree(0), freeBefore); // the tail became a free block
    EXPECT_TRUE(MEM_validate(0));

    EXPECT_EQ(MEM_resize(p, -1), p); // the whole room up to the next block
    EXPECT_GE(MEM_size(p), 2000);
    EXPECT_LT(addr(p) + MEM_size(p), addr(after));
    std::memset(p, 0x33, MEM_size(p));
    EXPECT_EQ(MEM_totalfree(0), freeBefore);
    EXPECT_STREQ(MEM_getname(p), "grow");
    EXPECT_TRUE(MEM_validate(0));

    EXPECT_EQ(MEM_resize(p, 1 << 30), p); // capped at the room
    EXPECT_EQ(MEM_resize(p, -5), nullptr);
    EXPECT_EQ(MEM_resize(p + 8, 10), nullptr);
    EXPECT_TRUE(MEM_validate(0));
}

TEST_F(MemTest, UserWordNeedsTheFlag) {
    void* p = MEM_alloc("user", 10, MEMTYPE_USER);
    void* q = MEM_alloc("plain", 10, 0);
    MEM_setuser(p, 0xCAFEF00Du);
    MEM_setuser(q, 0x1234u);
    EXPECT_EQ(MEM_getuser(p), 0xCAFEF00Du);
    EXPECT_EQ(MEM_getuser(q), 0u);
    EXPECT_TRUE(MEM_validate(0));
}

struct HookLog {
    std::vector<std::string> calls;
    MemHookInfo afterAlloc{};
    MemHookInfo beforeFree{};
    std::string freedName;
};
HookLog gHooks;

TEST_F(MemTest, HooksSeeEveryAllocationAndFree) {
    gHooks = HookLog{};
    MEM_sethooks([](MemHookInfo*) { gHooks.calls.push_back("before alloc"); },
                 [](MemHookInfo* i) {
                     gHooks.calls.push_back("after alloc");
                     gHooks.afterAlloc = *i;
                 },
                 [](MemHookInfo* i) {
                     gHooks.calls.push_back("before free");
                     gHooks.beforeFree = *i;
                     gHooks.freedName = i->name ? i->name : "";
                 },
                 [](MemHookInfo*) { gHooks.calls.push_back("after free"); });
    void* p = MEM_allocalign("hooked", 50, 64, 0, MEMTYPE_HIGH);
    EXPECT_EQ(gHooks.afterAlloc.data, p);
    EXPECT_EQ(gHooks.afterAlloc.size, 50);
    EXPECT_EQ(gHooks.afterAlloc.alignment, 64);
    EXPECT_EQ(gHooks.afterAlloc.memtype, MemType{MEMTYPE_HIGH});
    EXPECT_EQ(addr(gHooks.afterAlloc.header), addr(p) - 16);
    EXPECT_GE(gHooks.afterAlloc.span, 16 + 50 + 8 + 7);
    EXPECT_TRUE(MEM_free(p));
    EXPECT_EQ(gHooks.freedName, "hooked");
    EXPECT_EQ(gHooks.beforeFree.span, gHooks.afterAlloc.span);
    EXPECT_FALSE(MEM_free(p)); // no hook for a block that is not there
    EXPECT_THAT(gHooks.calls,
                ::testing::ElementsAre("before alloc", "after alloc", "before free", "after free"));
}

// Blocks of the highest class number are found again (lookups stop past the highest class).
TEST_F(MemTest, BlocksOfTheLastClassNumberAreFound) {
    void* region = MEM_alloc("pool block", 10240, 0);
    ASSERT_GT(MEMCLASS_create(MEM_CLASSES - 1, "Last", region, 10240, 16, 128, 8, true, true, true),
              0);
    void* block = MEM_alloc("in the last class", 100, MEM_CLASSES - 1);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(MEM_getname(block), "in the last class");
    EXPECT_EQ(MEM_size(block), 100);
    EXPECT_TRUE(MEM_free(block));
    EXPECT_FALSE(MEM_free(block)); // a second free is refused
    EXPECT_EQ(MEMCLASS_destroy(MEM_CLASSES - 1), 1);
    EXPECT_TRUE(MEM_free(region));
}

TEST_F(MemTest, FreeAllAndPoolsInsideClassZero) {
    const int number = MEMCLASS_getfree();
    EXPECT_EQ(number, 2);
    void* block = MEM_alloc("pool block", 10240, 0);
    const int span = MEMCLASS_create(number, "Pool", block, 10240, 16, 128, 0, false, false, true);
    ASSERT_GT(span, 0);
    EXPECT_EQ(MEMCLASS_getfree(), number + 1);

    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(MEM_alloc(nullptr, 50 + i * 30, number));
    EXPECT_EQ(MEM_getmemtype(blocks[0]) & MEMTYPE_CLASSMASK, MemType(number));
    EXPECT_TRUE(MEM_free(blocks[3])); // found in the pool, not in class 0 around it
    EXPECT_TRUE(MEM_free(blocks[7]));
    EXPECT_TRUE(MEMCLASS_freeall(number));
    EXPECT_EQ(MEM_largestfree(number), span);
    EXPECT_TRUE(MEM_validateall());

    EXPECT_EQ(MEMCLASS_destroy(number), 1);
    EXPECT_EQ(MEMCLASS_destroy(number), 0);
    EXPECT_EQ(MEMCLASS_get(number), nullptr);
    EXPECT_TRUE(MEM_free(block));
    EXPECT_TRUE(MEM_validate(0));
}

TEST_F(MemTest, ThreadSafeClassUnderContention) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<void*> held;
            for (int i = 0; i < 3000; ++i) {
                if (held.size() < 20 && (random() & 1)) {
                    void* p = MEM_allocquiet("t", static_cast<int>(random() % 300), 0);
                    if (p) held.push_back(p);
                } else if (!held.empty()) {
                    const size_t k = random() % held.size();
                    if (!MEM_free(held[k])) ++failures;
                    held.erase(held.begin() + static_cast<long>(k));
                }
            }
            for (void* p : held)
                if (!MEM_free(p)) ++failures;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(MEM_validate(0));
    EXPECT_EQ(MEM_totalfree(0), MEM_largestfree(0) - 16);
}

std::string gPrinted;

TEST_F(MemTest, DumpListsBlocksAndMarksDamage) {
    gPrinted.clear();
    PRINT_registerdevice(4, "capture", [](int, const char* text) { gPrinted += text; });
    PRINT_setdevice(4, true);
    PRINT_setdevice(PRINT_DEVICE_CONSOLE, false);
    char* p = static_cast<char*>(MEM_alloc("dumped block", 32, 0));
    MEM_dumpdefault();
    EXPECT_THAT(gPrinted, HasSubstr("Name                                Address        Size"));
    EXPECT_THAT(gPrinted, HasSubstr("RAM LOW"));
    EXPECT_THAT(gPrinted, HasSubstr("RAM HIGH"));
    EXPECT_THAT(gPrinted, HasSubstr("   SPACE "));
    EXPECT_THAT(gPrinted, ::testing::ContainsRegex("dumped block +[0-9a-f]+ +32 .* ok"));
    EXPECT_THAT(gPrinted, HasSubstr("TOTAL FREE MEMORY: " + std::to_string(MEM_largestfree(0))));

    gPrinted.clear();
    poke(p + 32, 'X'); // the end marker
    MEM_dump(0);
    EXPECT_THAT(gPrinted, ::testing::ContainsRegex("dumped block .* BAD"));
    gPrinted.clear();
    MEM_dump(9);
    EXPECT_EQ(gPrinted, "Not initialized\n");
}

TEST_F(MemTest, ArgumentErrorsAreReported) {
    struct Case {
        const char* what;
        void* (*call)();
        const char* message;
    };
    const Case cases[] = {
        {"alignment", [] { return MEM_allocalign("x", 10, 24, 0, 0); }, "ALIGNMENT NOT POWER OF 2"},
        {"negative header", [] { return MEM_allocalign("x", 10, 16, -1, 0); },
         "NEGATIVE HEADER SIZE"},
        {"large header", [] { return MEM_allocalign("x", 10, 16, 11, 0); },
         "HEADER SIZE TOO LARGE"},
        {"no class", [] { return MEM_allocquiet("x", 10, 9); }, "MEMORY CLASS 9 IS NOT CREATED"},
        {"twice", []() -> void* { return MEM_initadr(nullptr, 0) ? nullptr : nullptr; },
         "MEM_initadr - MB_RAM CLASS IS ALREADY CREATED.  MEM_init CALLED TWICE?"},
        {"null pointer", [] { return MEM_resize(reinterpret_cast<void*>(16), 1); },
         "MEM_size - NULL POINTER"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                printToStandardError();
                c.call();
            },
            ExitedWithCode(SYS_EXITCODE_FATAL), HasSubstr(c.message))
            << c.what;
    }
    // The quiet forms return null for the argument errors.
    EXPECT_EQ(MEM_allocalignquiet("x", 10, 24, 0, 0), nullptr);
    EXPECT_EQ(MEM_allocalignquiet("x", 10, 16, -1, 0), nullptr);
    EXPECT_EQ(MEM_allocalignquiet("x", 10, 16, 11, 0), nullptr);
    EXPECT_EQ(MEM_allocquiet("x", -1, 0), nullptr);

    int local = 0;
    EXPECT_EXIT(
        {
            printToStandardError();
            MEM_size(&local);
        },
        ExitedWithCode(SYS_EXITCODE_ASSERT), HasSubstr("mb->signature == MEMSIGNATUREMB"));
}

TEST(MemUninitialised, AllocationBeforeInit) {
    MEM_reset();
    EXPECT_EQ(MEM_allocquiet("x", 10, 0), nullptr);
    EXPECT_EQ(MEM_largestfree(0), 0);
    EXPECT_FALSE(MEM_validate(0));
    EXPECT_EXIT(
        {
            printToStandardError();
            MEM_alloc("x", 10, 0);
        },
        ExitedWithCode(SYS_EXITCODE_FATAL),
        HasSubstr("MEM_alloc - MEMORY MANAGER NOT INITIALIZED\nrequested: 10"));
    unsetenv("PRINT_DEVICE");
    PRINT_reset();
}

#if MEM_TEST_ASAN
TEST_F(MemTest, SanitizerCatchesWritesOutsideBlocks) {
    volatile char* p = static_cast<char*>(MEM_alloc("victim", 24, 0));
    p[23] = 1; // the last byte is the block's
    EXPECT_DEATH(p[24] = 1, "use-after-poison");
    EXPECT_DEATH(p[-1] = 1, "use-after-poison");
    volatile char* q = static_cast<char*>(MEM_alloc("freed", 24, 0));
    MEM_free(const_cast<char*>(q));
    EXPECT_DEATH(q[0] = 1, "use-after-poison");
}
#endif

} // namespace mem_test
