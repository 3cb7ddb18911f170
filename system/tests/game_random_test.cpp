#include "system/game_random.h"

#include <gtest/gtest.h>

namespace {

class GameRandomTest : public ::testing::Test {
  protected:
    void SetUp() override { GAMERAND_reset(); }
    void TearDown() override { GAMERAND_reset(); }
};

TEST_F(GameRandomTest, SeedAndFirstDraw) {
    GAMERAND_seed(0);
    const GameRandomState& s = *GAMERAND_state();
    EXPECT_EQ(s.w[0], 65u);
    EXPECT_EQ(s.w[5], 101u);
    // 68 + 101 = 169, then + 97 + 67 + 114 + 65.
    EXPECT_EQ(GAMERAND_next(), 512u);
    EXPECT_EQ(GAMERAND_last(), 512u);
    EXPECT_EQ(s.w[5], 102u);
    EXPECT_EQ(s.w[4], 169u);
    EXPECT_EQ(s.w[3], 266u);
    EXPECT_EQ(s.w[0], 512u);
}

TEST_F(GameRandomTest, LargeSeedsWorkOnThe32BitSums) {
    // The seed words are not reduced: the first draw carries out of the 32-bit sums.
    GAMERAND_seed(0xFFFFFF00u);
    uint32_t v = GAMERAND_next();
    EXPECT_LE(v, 0xFFFFu);
    for (uint32_t w : GAMERAND_state()->w)
        EXPECT_LE(w, 0xFFFFu);
}

TEST_F(GameRandomTest, CounterCarriesThroughEveryWord) {
    struct Case {
        GameRandomState before;
        uint32_t result;
        GameRandomState after;
    };
    const Case cases[] = {
        // w5 wraps and the carry runs through w4..w0 and into the result.
        {{{0, 0, 0, 0, 0, 0xFFFF}, 0}, 0, {{0, 0, 0, 0, 0, 0}, 0}},
        // w5 wraps, w4 does not.
        {{{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0},
         0xFFFE,
         {{0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFF, 0}, 0xFFFE}},
        // Nothing wraps.
        {{{1, 2, 3, 4, 5, 6}, 0}, 21, {{21, 20, 18, 15, 11, 7}, 21}},
    };
    for (const Case& c : cases) {
        *GAMERAND_state() = c.before;
        EXPECT_EQ(GAMERAND_next(), c.result);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(GAMERAND_state()->w[i], c.after.w[i]) << "w" << i;
        EXPECT_EQ(GAMERAND_last(), c.result);
    }
}

// The sequence must be the same on every machine and run: replays and lockstep depend on it.
// The hash was taken once from this generator.
TEST_F(GameRandomTest, SequenceIsFixed) {
    for (uint32_t seed : {0u, 12345u}) {
        GAMERAND_seed(seed);
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; i < 100000; ++i)
            h = (h ^ GAMERAND_next()) * 1099511628211ull;
        EXPECT_EQ(h, seed == 0 ? 13861051798189701392ull : 6517047066536016536ull) << seed;
    }
}

TEST_F(GameRandomTest, Range) {
    GAMERAND_seed(77);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(GAMERAND_range(5, 5), 5u);
        uint32_t r = GAMERAND_range(10, 13);
        EXPECT_GE(r, 10u);
        EXPECT_LE(r, 13u);
    }
    // The range is lo + next mod span, on the same draw the generator returns.
    GameRandomState saved = *GAMERAND_state();
    uint32_t next = GAMERAND_next();
    *GAMERAND_state() = saved;
    EXPECT_EQ(GAMERAND_range(100, 106), 100 + next % 7);
    // The whole 32-bit range would be a span of 0: no division by zero.
    *GAMERAND_state() = saved;
    EXPECT_EQ(GAMERAND_range(0, 0xFFFFFFFFu), next);
}

} // namespace
