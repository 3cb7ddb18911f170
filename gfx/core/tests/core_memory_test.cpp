/*
 * Tests the memory layer under the core: cage blocks and the 32-bit words that name them, the
 * growth of VectorAlloc through replaceable hooks, and the pages of FixedPool. The cage, the array
 * hooks and the installed allocator are shared by the whole process. The tests therefore compare
 * byte counts with a value taken beforehand, trim before they measure, and take their hooks out
 * again at the end.
 */
#include "gfx/core/cage.h"
#include "gfx/core/core_memory.h"

#include "port/os/address_space.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

namespace core_memory_test {

using namespace QvglCore;

// A word of 0 stands for null in both directions, which is why no block may have it. Free accepts
// just the start of a live block: a repeated free and an address one byte into a block are refused
// and change nothing.
TEST(Cage, BlocksAreAlignedWordsAndComeBack) {
    char* a = static_cast<char*>(CAGE_alloc(100, 128));
    char* b = static_cast<char*>(CAGE_alloc(3, 16));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(uintptr_t(a) % 128, 0u);
    EXPECT_TRUE(CAGE_contains(a, 100));
    // At least, not exactly: a block may be larger than what was asked for.
    EXPECT_GE(CAGE_blockSize(a), 100u);
    EXPECT_EQ(CAGE_blockSize(a + 16), 0u) << "only the start of a block names it";
    const uint32_t w = Ptr32<char>::toWord(a);
    EXPECT_NE(w, 0u);
    EXPECT_EQ(Ptr32<char>::fromWord(w), a);
    EXPECT_EQ(Ptr32<char>::fromWord(0), nullptr);
    EXPECT_EQ(Ptr32<char>::toWord(nullptr), 0u);
    const size_t live = CAGE_liveBytes();
    EXPECT_TRUE(CAGE_free(a));
    EXPECT_FALSE(CAGE_free(a)) << "a second free is refused";
    EXPECT_FALSE(CAGE_free(b + 1));
    EXPECT_LT(CAGE_liveBytes(), live);
    EXPECT_TRUE(CAGE_free(b));
    int local = 0;
    EXPECT_FALSE(CAGE_contains(&local));
}

// Freed blocks stay resident for the next load that takes their room; their pages go back to
// the system once several megabytes have been freed and not taken again, or when the cage is
// trimmed (at a match's end). The blocks beside them keep their bytes.
TEST(Cage, FreedPagesGoBackAboveAThresholdOrWhenTrimmed) {
    const size_t page = port::addressSpacePageSize(), size = size_t(1) << 20;
    // Counts the resident pages that lie wholly inside the block. mincore needs a page-aligned
    // start and gives one byte per page with the answer in bit 0, so the start is rounded up and
    // the end down, leaving out pages shared with neighbours. A failing call counts as 0.
    const auto residentPages = [page](char* p, size_t n) {
        char* first = reinterpret_cast<char*>((uintptr_t(p) + page - 1) / page * page);
        char* last = reinterpret_cast<char*>((uintptr_t(p) + n) / page * page);
        std::vector<unsigned char> in(size_t(last - first) / page);
        if (in.empty() || mincore(first, size_t(last - first), in.data()) != 0) return size_t(0);
        size_t count = 0;
        for (unsigned char c : in)
            count += c & 1;
        return count;
    };
    CAGE_trim(); // whatever earlier tests freed counts from here
    char* before = static_cast<char*>(CAGE_alloc(40, 16));
    char* big[5] = {};
    char* fences[5] = {};
    // Small blocks stand between the large ones, so their bytes show whether giving pages back
    // disturbs a neighbour. The fill matters as well: a page becomes resident when it is written.
    for (int i = 0; i < 5; ++i) {
        big[i] = static_cast<char*>(CAGE_alloc(size, 16));
        fences[i] = static_cast<char*>(CAGE_alloc(40, 16));
        ASSERT_TRUE(before && big[i] && fences[i]);
        std::memset(big[i], 2, size);
        std::memset(fences[i], 3, 40);
    }
    std::memset(before, 1, 40);
    // A block that starts inside a page covers one whole page less: with 4096-byte pages, 1 MiB
    // gives 256 - 1 = 255.
    const size_t whole = size / page - 1;
    // A load buffer freed and loaded again keeps its pages.
    for (int round = 0; round < 20; ++round) {
        // Twenty rounds free 20 MiB in total, but each block is taken again, so the amount freed
        // and not reused never gets past 1 MiB.
        ASSERT_TRUE(CAGE_free(big[0]));
        EXPECT_GE(residentPages(big[0], size), whole) << "round " << round;
        big[0] = static_cast<char*>(CAGE_alloc(size, 16));
        ASSERT_NE(big[0], nullptr);
        std::memset(big[0], 4, size);
    }
    // Four megabytes freed stay; the fifth passes the threshold and gives them all back.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(CAGE_free(big[i]));
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(residentPages(big[i], size), whole) << i;
    ASSERT_TRUE(CAGE_free(big[4]));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(residentPages(big[i], size), 0u) << i;
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 40; ++k)
            ASSERT_EQ(fences[i][k], 3);
    // A trim gives back what was freed since, however little.
    char* again = static_cast<char*>(CAGE_alloc(size, 16));
    ASSERT_NE(again, nullptr);
    // Makes the pages resident again; without it the check after the trim would pass even if the
    // trim did nothing.
    std::memset(again, 5, size);
    ASSERT_TRUE(CAGE_free(again));
    EXPECT_GE(residentPages(again, size), whole);
    EXPECT_GE(CAGE_trim(), size);
    EXPECT_EQ(residentPages(again, size), 0u);
    for (int k = 0; k < 40; ++k)
        ASSERT_EQ(before[k], 1);
    EXPECT_TRUE(CAGE_free(before));
    for (char* fence : fences)
        EXPECT_TRUE(CAGE_free(fence));
}

// A word cannot express such an address, so toWord ends the process rather than return a wrong
// one. The macro runs the statement in a child process and looks for this text in its error
// output.
TEST(CageDeathTest, AnAddressOutsideTheCageCannotBecomeAWord) {
    int local = 0;
    EXPECT_DEATH(Ptr32<int>::toWord(&local), "outside the pointer cage");
}

#if defined(PITCHSIDE_ASAN)
TEST(CageDeathTest, ReadingPastABlockIsCaught) {
    // Index 40 lies 8 bytes past the 32 requested. The volatile variable keeps the compiler from
    // dropping the unused read.
    char* a = static_cast<char*>(CAGE_alloc(32, 16));
    EXPECT_DEATH(
        {
            volatile char c = a[40];
            (void)c;
        },
        "");
    CAGE_free(a);
}
#endif

// Counts the array hooks' traffic.
struct HookLog {
    // The hooks are plain functions without a user pointer, so the log has to be static, and SetUp
    // empties it for each test. A refused allocation is not logged.
    static inline std::vector<uint32_t> allocs;
    static inline std::vector<uint32_t> frees;
    static inline bool fail = false;
    static void* alloc(uint32_t size, const char*) {
        if (fail) return nullptr;
        allocs.push_back(size);
        return CAGE_alloc(size);
    }
    static void free(void* block, uint32_t size) {
        frees.push_back(size);
        CAGE_free(block);
    }
};

class ArrayHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        HookLog::allocs.clear();
        HookLog::frees.clear();
        HookLog::fail = false;
        SetArrayAllocator(HookLog::alloc, HookLog::free);
    }
    void TearDown() override { SetArrayAllocator(nullptr, nullptr); }
};

// Capacity goes 0, 4, 8: the first element takes 16 bytes and the fifth 32, which are the two
// sizes logged. Afterwards 32 bytes are counted, so the first buffer has been given back.
TEST_F(ArrayHooks, GrowsByDoublingAndShrinksBelowAQuarter) {
    const int32_t before = GetAllocatedBytes();
    VectorAlloc<int32_t> v;
    v.PushBack(1);
    EXPECT_EQ(v.capacity, 4);
    for (int i = 2; i <= 5; ++i)
        v.PushBack(i);
    EXPECT_EQ(v.capacity, 8);
    EXPECT_EQ(v.count, 5);
    EXPECT_EQ(GetAllocatedBytes() - before, 8 * 4);
    EXPECT_EQ(HookLog::allocs, (std::vector<uint32_t>{16, 32}));
    // Removing from the front moves the rest down, so the value pushed last, 5, survives. One
    // element is below a quarter of 8, and the capacity becomes 2.
    while (v.count > 1)
        v.RemoveAt(0);
    EXPECT_EQ(v.capacity, 2) << "one element left of 8: twice the count";
    EXPECT_EQ(v[0], 5);
    // Removing the last element also frees the storage, with no call to Clear.
    v.RemoveAt(0);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(GetAllocatedBytes(), before);
}

TEST_F(ArrayHooks, CopyResizeAndFailedGrowth) {
    VectorAlloc<int32_t> v;
    for (int i = 0; i < 6; ++i)
        v.PushBack(i);
    VectorAlloc<int32_t> c;
    ASSERT_TRUE(c.Copy(v));
    EXPECT_EQ(c.count, 6);
    EXPECT_EQ(c.capacity, 8);
    EXPECT_EQ(c[5], 5);
    // Fills the capacity of 8 exactly, so that the next PushBack has to grow and meets the failing
    // hook.
    ASSERT_TRUE(c.Resize(8));
    HookLog::fail = true;
    EXPECT_FALSE(c.PushBack(9)) << "growth that cannot be allocated changes nothing";
    EXPECT_EQ(c.count, 8);
    EXPECT_EQ(c[7 - 2], 5);
    HookLog::fail = false;
    c.Clear();
    v.Clear();
    // Every buffer handed out, including those left behind by growth, has been returned.
    EXPECT_EQ(HookLog::allocs.size(), HookLog::frees.size());
}

TEST(FixedPool, StridesPagesAndFailures) {
    struct Case {
        int32_t items, size, align, stride;
    };
    // The strides fit the item size plus 4, rounded up to the alignment: 48 + 4 = 52, and 16 + 4 =
    // 20 becomes 32 at alignment 16.
    for (const Case& c : {Case{200, 48, 4, 52}, Case{1000, 76, 4, 80}, Case{100, 12, 4, 16},
                          Case{10, 16, 16, 32}}) {
        FixedPool pool;
        ASSERT_TRUE(pool.Configure(c.items, c.size, c.align));
        EXPECT_EQ(pool.stride, c.stride) << c.size;
        // The header padding is added even when the header is aligned already. For 200 items it is
        // 820 bytes and becomes 824; with 200 * 52 the page has 11224 bytes. For 10 items at
        // alignment 16, 60 becomes 64 and the page has 384.
        const int32_t header = 20 + 4 * c.items;
        EXPECT_EQ(pool.pageSize, header - header % c.align + c.align + c.items * c.stride);
    }
    FixedPool pool;
    // Three items fill a page, so the fourth Alloc below opens a second one, which is given back
    // as soon as that item is freed.
    ASSERT_TRUE(pool.Configure(3, 48, 4));
    char* first = static_cast<char*>(pool.Alloc());
    char* second = static_cast<char*>(pool.Alloc());
    char* third = static_cast<char*>(pool.Alloc());
    EXPECT_EQ(first - third, 2 * 52) << "a fresh page hands out its highest item first";
    EXPECT_EQ(pool.UsedBytes(), pool.pageSize);
    EXPECT_FALSE(pool.Configure(5, 8, 4)) << "a pool holding pages keeps its configuration";
    EXPECT_EQ(pool.itemSize, 48);
    char* fourth = static_cast<char*>(pool.Alloc());
    EXPECT_EQ(pool.UsedBytes(), 2 * pool.pageSize);
    pool.Free(fourth);
    EXPECT_EQ(pool.UsedBytes(), pool.pageSize) << "an empty page is given back";
    // An address outside the pages and one inside an item are both ignored. The three proper frees
    // that follow still bring the used bytes to 0.
    int outside = 0;
    pool.Free(&outside);
    pool.Free(first + 1);
    pool.Free(first);
    pool.Free(second);
    pool.Free(third);
    EXPECT_EQ(pool.UsedBytes(), 0);
    // The item is deliberately not freed: Destroy gives back pages that still hold items.
    EXPECT_NE(pool.Alloc(), nullptr) << "the next Alloc takes a new page";
    pool.Destroy();
    EXPECT_EQ(pool.UsedBytes(), 0);
}

// An allocator object that refuses every block.
struct RefusingAllocator : Allocator, AllocatorFactory {
    // Counts the references still held on this object. Each refused request adds one list with its
    // attributes in chain order; the value of a name is recorded as 0, so the expected lists need
    // not know it.
    int refs = 0;
    std::vector<std::vector<std::pair<int32_t, intptr_t>>> lists;
    void* Alloc(uint32_t, const AllocAttr* a) override {
        lists.emplace_back();
        for (; a; a = a->next)
            lists.back().push_back({a->kind, a->kind == kAttrName ? 0 : a->value});
        return nullptr;
    }
    void Free(void*, uint32_t) override {}
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    // Serves as its own factory, so every allocator it hands out is one more reference to this
    // object.
    Allocator* Create(const AllocAttr*, int) override {
        AddRef();
        return this;
    }
};

// A refused page leaves the pool empty and gives null. Two requests are logged for two calls, so a
// refusal is not retried. The allocators must be released before the local object ends, and the
// count of 0 shows that nothing still refers to it.
TEST(FixedPool, AFailedPageGivesNull) {
    RefusingAllocator refusing;
    InstallAllocator(&refusing);
    FixedPool pool;
    ASSERT_TRUE(pool.Configure(4, 8, 4));
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.UsedBytes(), 0);
    EXPECT_EQ(QvglCore::AllocAligned(8, 32, "n", 1), nullptr);
    ReleaseAllocators();
    EXPECT_EQ(refusing.refs, 0);
    using L = std::vector<std::pair<int32_t, intptr_t>>;
    ASSERT_EQ(refusing.lists.size(), 2u);
    EXPECT_EQ(refusing.lists[0], (L{{kAttrName, 0}, {kAttrAlignment, 4}}));
    EXPECT_EQ(refusing.lists[1], (L{{kAttrTemporary, 1}, {kAttrAlignment, 32}, {kAttrName, 0}}));
}

} // namespace core_memory_test
