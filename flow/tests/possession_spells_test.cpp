#include "flow/possession_spells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A match as one character a step: '0' or '1' the side owning the ball, '.' nobody owns it in
// play, '|' play stopped.
PossessionSpells playSpellSteps(const std::string& steps) {
    PossessionSpells spells;
    for (char c : steps)
        spells.step(c != '|', c == '0' ? 0 : (c == '1' ? 1 : -1));
    spells.finish();
    return spells;
}

TEST(PossessionSpells, CountsOnlyTheOtherSideWinningTheBallInPlay) {
    struct Case {
        const char* steps;
        int changes;
        int spells;
        double median;
    } cases[] = {
        // Touches and a loose ball of the side in possession are one spell.
        {"000..00.0", 0, 1, 9},
        // The loose ball after a lost pass belongs to the spell of the side that lost it.
        {"000..111", 1, 2, 4},
        // A stoppage ends the spell; the other side's restart is no change in play.
        {"000|111", 0, 2, 3},
        {"0|0", 0, 2, 1},
        // Nobody has had the ball yet: no spell and no change.
        {"..|..", 0, 0, 0},
        {"0101", 3, 4, 1},
        {"00111.0000", 2, 3, 4},
        // An even count of spells: the mean of the middle two.
        {"0111|00000|1", 1, 4, 2},
    };
    for (const Case& c : cases) {
        const PossessionSpells s = playSpellSteps(c.steps);
        EXPECT_EQ(s.changes(), c.changes) << c.steps;
        EXPECT_EQ(s.spellCount(), c.spells) << c.steps;
        EXPECT_DOUBLE_EQ(s.medianSteps(), c.median) << c.steps;
    }
}

TEST(PossessionSpells, ResetForgetsTheLastMatch) {
    PossessionSpells s = playSpellSteps("0011");
    s.reset();
    // A new match's first owner is no change, even from the other side of the last one.
    EXPECT_FALSE(s.step(true, 0));
    EXPECT_TRUE(s.step(true, 1));
    s.finish();
    EXPECT_EQ(s.changes(), 1);
    EXPECT_EQ(s.spellCount(), 2);
}

} // namespace
