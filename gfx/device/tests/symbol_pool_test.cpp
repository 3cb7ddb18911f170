// The symbol pool's open-addressed table and the constructor registries built on it.
#include "gfx/device/symbol_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SymbolPoolTest, TableDoublesWhenFullAndKeepsEverySymbol) {
    QVGL::SymbolPool pool;
    pool.Construct();
    std::vector<int> values(300);
    // With 255 symbols one slot is still free and the table keeps its 256 slots. The next Add
    // doubles it to 512 rather than fill the last one.
    for (int i = 0; i < 255; ++i)
        pool.Add(("sym" + std::to_string(i)).c_str(), &values[i]);
    EXPECT_EQ(pool.Size(), 256u);
    pool.Add("sym255", &values[255]);
    EXPECT_EQ(pool.Size(), 512u);
    EXPECT_EQ(pool.Count(), 256u);
    for (int i = 0; i < 256; ++i) {
        // Cleared for each lookup, so that a hit left from the previous name cannot pass for this
        // one.
        uint32_t found = 0;
        EXPECT_EQ(pool.Find(("sym" + std::to_string(i)).c_str(), &found), &values[i]);
        EXPECT_EQ(found, 1u);
    }
    pool.Destroy();
}

TEST(SymbolPoolTest, RemovalInsideAProbeRunHidesNothingAndNamesAreCaseSensitive) {
    QVGL::SymbolPool pool;
    pool.Construct();
    // Names with one hash share a probe run.
    std::vector<std::string> same;
    // 256 is the table size while it holds this few symbols, so equal remainders mean the same
    // starting slot. The search begins at i = 0, so the first match is "a0" itself.
    const uint32_t slot = QVGL::SymbolPool::Hash("a0") % 256;
    for (int i = 0; same.size() < 3 && i < 100000; ++i) {
        const std::string name = "a" + std::to_string(i);
        if (QVGL::SymbolPool::Hash(name.c_str()) % 256 == slot) same.push_back(name);
    }
    ASSERT_EQ(same.size(), 3u);
    int a = 1, b = 2, c = 3;
    pool.Add(same[0].c_str(), &a);
    pool.Add(same[1].c_str(), &b);
    pool.Add(same[2].c_str(), &c);
    // Taking out the middle symbol leaves a gap between the first and the third. A lookup that
    // gave up at that gap would miss the third.
    pool.Remove(same[1].c_str());
    uint32_t found = 0;
    EXPECT_EQ(pool.Find(same[2].c_str(), &found), &c);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(pool.Find(same[1].c_str(), &found), nullptr);
    EXPECT_EQ(found, 0u);

    pool.Add("gShadowColour", &a);
    EXPECT_EQ(pool.Find("gshadowcolour", &found), nullptr);
    EXPECT_EQ(found, 0u);
    pool.Destroy();
}

// The signature has to match RuntimeConstructor. The test compares function addresses and does not
// call it.
void* makeThing(const char*, QVGL::DynamicLoader*, uint32_t*, uint8_t*, const char*) {
    static int thing;
    return &thing;
}
void dropThing(void*, uint32_t) {}

TEST(ConstructorRegistryTest, RegisterFindUnregister) {
    QVGL::ConstructorRegistry registry;
    ASSERT_TRUE(registry.Register("QVGL::Thing", &makeThing, &dropThing));
    EXPECT_EQ(
        registry.FindConstructor<QVGL::ConstructorRegistry::RuntimeConstructor>("QVGL::Thing"),
        &makeThing);
    EXPECT_EQ(registry.FindDestructor<QVGL::ConstructorRegistry::RuntimeDestructor>("QVGL::Thing"),
              &dropThing);
    registry.Unregister("QVGL::Thing");
    EXPECT_EQ(
        registry.FindConstructor<QVGL::ConstructorRegistry::RuntimeConstructor>("QVGL::Thing"),
        nullptr);
    registry.Destroy();
}

} // namespace
