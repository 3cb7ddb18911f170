// The goalkeeper's records: one per side whoever asks, the movement class that needs eight
// repeats, flamboyance by key or aggression, and the reset that wipes a plan.
#include <gtest/gtest.h>

#include "match/match_player.h"
#include "match/match_state.h"
#include "players/keeper/keeper_record.h"
#include "system/settings_database.h"

namespace {

using AI::MatchPlayer;

// Each side gets a keeper (role 0) and an outfield mate (role 5), so a test can write through one
// man and read through the other. The records live outside the fixture, so they are reset both
// before and after each test.
class KeeperRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        AI::MATCH_resetState();
        // The phase matters here because a penalty makes the movement class read 1 whatever was
        // reported.
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::KEEPER_resetRecords();
        for (int side = 0; side < 2; ++side) {
            keeper[side] = MatchPlayer{};
            keeper[side].side = side;
            keeper[side].role = 0;
            mate[side] = MatchPlayer{};
            mate[side].side = side;
            mate[side].role = 5;
        }
    }
    void TearDown() override { AI::KEEPER_resetRecords(); }
    MatchPlayer keeper[2], mate[2];
};

// Each write goes in through a mate and is read back through the keepers. Side 1 gets the ball and
// side 0 the serial 7, so a record shared between sides would show up in either direction.
TEST_F(KeeperRecordTest, AnyPlayerReachesHisOwnSidesRecord) {
    AI::KEEPER_setHolding(&mate[1], true);
    AI::KEEPER_setShotSerial(&mate[0], 7);
    EXPECT_TRUE(AI::GOALIE_isHoldingBall(&keeper[1]));
    EXPECT_FALSE(AI::GOALIE_isHoldingBall(&keeper[0]));
    EXPECT_EQ(AI::KEEPER_record(&keeper[0]).shotSerial, 7);
    EXPECT_EQ(AI::KEEPER_record(&keeper[1]).shotSerial, 0);
}

TEST_F(KeeperRecordTest, MoveClassCountsOnlyAfterEightRepeats) {
    AI::KEEPER_reportMoveClass(&keeper[0], 4); // first report: no repeat yet
    // These are reports two to eight, repeats one to seven, and the class still reads 1. The ninth
    // report, below, is the eighth repeat and lets 4 through.
    for (int i = 0; i < 7; ++i) {
        AI::KEEPER_reportMoveClass(&keeper[0], 4);
        EXPECT_EQ(AI::KEEPER_getMoveClass(&keeper[0]), 1) << "after " << i + 1 << " repeats";
    }
    AI::KEEPER_reportMoveClass(&keeper[0], 4);
    EXPECT_EQ(AI::KEEPER_getMoveClass(&keeper[0]), 4);
    AI::MATCH_state().phase = AI::PHASE_PENALTY;
    EXPECT_EQ(AI::KEEPER_getMoveClass(&keeper[0]), 1) << "standing for a penalty";
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    // The settled 4 is dropped at once, not kept until 2 has had its own repeats.
    AI::KEEPER_reportMoveClass(&keeper[0], 2); // another class starts over
    EXPECT_EQ(AI::KEEPER_getMoveClass(&keeper[0]), 1);
}

TEST_F(KeeperRecordTest, FlamboyanceByKeyElseByAggression) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // No keys: the threshold reads 0 and every keeper is flamboyant.
    EXPECT_TRUE(AI::GOALIE_isFlamboyant(&keeper[0]));
    EXPECT_TRUE(AI::GOALIE_isFlamboyant(&keeper[1]));
    db.SetInt("HOME_GOALIE_FLAMBOYANT", 0);
    db.SetInt("FLAMBOYANT_AGGRESSION_THRESHOLD", 101);
    EXPECT_FALSE(AI::GOALIE_isFlamboyant(&keeper[0])) << "the home key decides for side 0";
    EXPECT_FALSE(AI::GOALIE_isFlamboyant(&keeper[1])) << "nobody has an aggression of 101";
    // The threshold is still 101, so only the key can turn this keeper flamboyant.
    db.SetInt("AWAY_GOALIE_FLAMBOYANT", 1);
    EXPECT_TRUE(AI::GOALIE_isFlamboyant(&keeper[1]));
}

TEST_F(KeeperRecordTest, ResetWipesAPlanAndTheShotReach) {
    // The reference is held across the reset, so the checks below rely on the record being cleared
    // in place.
    AI::KeeperRecord& r = AI::KEEPER_record(&keeper[1]);
    r.planActive = 1;
    r.saveCommitted = 1;
    r.contactTick = 500;
    // The reach takes no player: it is one value for both sides, and adding builds on what was
    // set, 90 + 10 = 100.
    AI::KEEPER_setShotReach(90.0f);
    AI::KEEPER_addShotReach(10.0f);
    EXPECT_FLOAT_EQ(AI::KEEPER_getShotReach(), 100.0f);
    AI::KEEPER_resetRecords();
    EXPECT_EQ(r.planActive, 0u);
    EXPECT_EQ(r.saveCommitted, 0u);
    EXPECT_EQ(r.contactTick, 0);
    EXPECT_FLOAT_EQ(AI::KEEPER_getShotReach(), 0.0f);
}

} // namespace
