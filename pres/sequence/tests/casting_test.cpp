/*
 * Checks how a sequence actor is given a player in two passes, with a taken table shared between
 * calls so that a slot handed out by the first pass is not drawn again.
 */
#include "pres/sequence/casting.h"

#include "system/game_random.h"

#include <gtest/gtest.h>

namespace casting_test {

TEST(SequenceCasting, RandomCastingFindsFreeOutfieldPlayers) {
    GAMERAND_seed(77);
    bool taken[2][11] = {};
    const int full[2] = {11, 11};
    int seen = 0;
    for (int i = 0; i < 10; ++i) {
        int slot = -1;
        ASSERT_TRUE(PRES::SEQ_castFirstPass(taken, full, 0, &slot));
        EXPECT_GE(slot, 1);
        EXPECT_LE(slot, 10);
        seen |= 1 << slot;
    }
    EXPECT_EQ(seen, 0x7FE); // every outfield slot once, never the goalkeeper
    int slot = -1;
    // The ten calls above used up slots 1 to 10, so this one fails even though slot 0 was never
    // handed out.
    EXPECT_FALSE(PRES::SEQ_castFirstPass(taken, full, 0, &slot));
}

TEST(SequenceCasting, ASideOfOnePlayerFallsToTheSecondPass) {
    for (const int count : {0, 1}) {
        GAMERAND_seed(5);
        bool taken[2][11] = {};
        const int sides[2] = {count, 11};
        int slot = -1;
        EXPECT_FALSE(PRES::SEQ_castFirstPass(taken, sides, 0, &slot)) << count;
        int side = 0;
        // The second pass is not given the player counts, so it finds a slot on a side where the
        // first pass found none.
        ASSERT_TRUE(PRES::SEQ_castSecondPass(taken, &side, &slot));
        EXPECT_GE(slot, 1);
    }
}

TEST(SequenceCasting, TheSecondPassSwitchesSidesThenGivesUp) {
    GAMERAND_seed(9);
    bool taken[2][11] = {};
    for (int s = 0; s < 11; ++s)
        taken[0][s] = true;
    int side = 0, slot = -1;
    ASSERT_TRUE(PRES::SEQ_castSecondPass(taken, &side, &slot));
    EXPECT_EQ(side, 1);
    for (int s = 0; s < 11; ++s)
        taken[1][s] = true;
    // The successful call left side at 1, so it is put back before trying with both sides full.
    side = 0;
    EXPECT_FALSE(PRES::SEQ_castSecondPass(taken, &side, &slot));
}

} // namespace casting_test
