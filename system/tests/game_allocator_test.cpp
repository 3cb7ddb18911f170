/*
 * Exercises the game's allocation layer on a small pool that the fixture starts afresh for each
 * test. The tests go through the allocator object, the global SYSMEM calls and the callback
 * memory, and read names, sizes and classes back from the platform layer. Two of them drive the
 * memory to exhaustion: an ordinary request then yields null and a printed report, while the
 * callback pool ends the process.
 */
#include "system/game_allocator.h"

#include "platform/mem/mem.h"
#include "system/memory_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GameAllocator : public ::testing::Test {
  protected:
    void SetUp() override {
        // The threadsafe style starts the test program again for a death test, so SetUp also runs
        // in the child.
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        MEM_reset();
        // A fatal failure here skips the test body, which needs a started allocator.
        ASSERT_TRUE(System::TufaMemory::Start(1 << 20));
    }
    void TearDown() override {
        MEMLOG_reset();
        System::TufaMemory::Shutdown();
        MEM_reset();
    }
};

TEST_F(GameAllocator, StartMakesTheInstanceAndRoutesGlobalAllocation) {
    System::TufaMemory* memory = System::TufaMemory::Instance();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(std::string(MEM_getname(memory)), "System::TufaMemory Instance");
    System::Allocator* allocator = System::GameAllocator();
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(std::string(MEM_getname(allocator)), "System::KoruAllocator Instance");
    EXPECT_EQ(allocator->Global(), allocator);
    EXPECT_TRUE(memory->Validate());

    void* block = SYSMEM_alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(MEM_getname(block)), "unnamed block");
    EXPECT_EQ(MEM_size(block), 100);
    void* high = allocator->Alloc("high", 64, allocator->GetMemType(System::MEMUSE_HIGH));
    EXPECT_GT(high, block); // from the high end of the class
    // Read while both blocks are held, so freeing them must raise the total.
    const int freeWithBlocks = allocator->TotalFree();
    SYSMEM_free(block);
    allocator->Free(high);
    allocator->Free(nullptr);
    EXPECT_GT(allocator->TotalFree(), freeWithBlocks);

    EXPECT_EQ(allocator->GetMemType(System::MEMUSE_ALTALIGN), 0x400u);
    EXPECT_EQ(allocator->GetMemType(99), 0u);
}

TEST_F(GameAllocator, OutOfMemoryReportsAndReturnsNull) {
    MEMLOG_init(1 << 20, nullptr, 1 << 20, 0);
    testing::internal::CaptureStdout();
    void* block = System::GameAllocator()->Alloc("Huge::thing", 4 << 20);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(block, nullptr);
    EXPECT_NE(printed.find("\nERROR\nOut of memory allocating: Huge::thing, size: 4194304\n\n"),
              std::string::npos)
        << printed;
    // Memory is still usable afterwards.
    void* small = SYSMEM_alloc(32);
    EXPECT_NE(small, nullptr);
    SYSMEM_free(small);
}

TEST_F(GameAllocator, CallbackPoolHasItsOwnClass) {
    void* item = Redux::Callback::Memory(64);
    ASSERT_NE(item, nullptr);
    // A null name counts as empty, since building a std::string from a null pointer is undefined.
    EXPECT_EQ(std::string(MEM_getname(item) ? MEM_getname(item) : ""), "");
    const uint32_t poolClass = System::GameAllocator()->GetMemType(System::MEMUSE_CALLBACK);
    ASSERT_LT(poolClass, 64u);
    EXPECT_EQ(MEM_getmemtype(item) & MEMTYPE_CLASSMASK, poolClass);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % 16, 0u);
    Redux::Callback::Release(item);
}

// The loop releases nothing, so the child must exit with status 1 within 1000 requests of 256;
// finishing the loop fails the test.
TEST_F(GameAllocator, ExhaustedCallbackPoolEndsTheRunWithAReport) {
    // The run ends with a failure status instead of stopping in place.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 1000; ++i)
                Redux::Callback::Memory(256);
        },
        testing::ExitedWithCode(1), "");
}

} // namespace
