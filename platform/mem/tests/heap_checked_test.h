// A test fixture over a fresh class-0 heap that fails any test leaving a block behind: for code
// whose requests and replies live on the game's heap.
#pragma once

#include "platform/mem/mem.h"

#include <gtest/gtest.h>

class HeapCheckedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(1 << 20), 0);
        free_ = MEM_totalfree(0);
    }
    void TearDown() override {
        EXPECT_TRUE(MEM_validate(0));
        EXPECT_EQ(MEM_totalfree(0), free_) << "a heap block was leaked";
        MEM_reset();
    }
    int free_ = 0;
};
