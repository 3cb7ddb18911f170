/*
 * Checks that the resident memory reported is above zero and below physical memory.
 */
#include "port/os/memory_status.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryStatus, ResidentMemoryIsSomeOfThePhysicalMemory) {
    const uint64_t resident = port::residentMemoryBytes();
    EXPECT_GT(resident, 0u);
    EXPECT_LT(resident, port::physicalMemoryBytes());
}

} // namespace
