// Team AI's answers to the goalkeeper, asked through the table the goalkeeper calls: the shot
// judgement, the regions of control around a threat and around the keeper, and the throw
// receiver of a human keeper.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/pitch.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "system/settings_database.h"
#include "teamai/cpu/tests/cpu_test_fixture.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/human/human_facts.h"
#include "teamai/pass/regions.h"
#include "teamai/team_services.h"

namespace {

using AI::MatchPlayer;

class KeeperServicesTest : public cpu_test::CpuFixture {
  protected:
    void SetUp() override {
        CpuFixture::SetUp();
        AI::TEAMAI_installHooks();
        AI::KEEPER_resetRecords();
        AI::BALL_get().owner = nullptr;
    }
    // Outfielders of both sides in two rows across the pitch, away from the goal side 0 attacks.
    void spreadOutfield() {
        for (int i = 1; i < 11; ++i) {
            place(0, i, -1500.0f + 300.0f * i, -1000.0f);
            place(1, i, -1500.0f + 300.0f * i, -1500.0f);
        }
    }
    AI::PlayerTeamAi& hooks() { return teamAi_; }
    AI::TeamAiForPlayers teamAi_;
};

TEST_F(KeeperServicesTest, ShotJudgementGivesAChanceOnlyAtTheReachableShot) {
    // Side 1 keeps goal at +z, standing on his line and facing the play.
    // The ball tuning of the default data, so that the shots fly as in a match.
    std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/ini/ball.ini");
    std::stringstream text;
    text << in.rdbuf();
    const std::string ini = text.str();
    ASSERT_GT(SettingsDatabase::Instance().LoadText(ini.c_str(), ini.size(), ""), 0);
    AI::BALL_init();
    MatchPlayer* keeper = place(1, 0, 0.0f, 2700.0f);
    keeper->state = 13;
    const AI::PitchGeometry& pitch = AI::FIELD_get();
    struct Case {
        const char* name;
        Vector3 from, velocity;
        bool chance;
        float minReach, maxReach;
    };
    const Case cases[] = {
        // Struck along the ground straight at him from 900 out: time to spare, no stretch.
        {"along the ground at him", {0.0f, 0.0f, 1800.0f}, {0.0f, 0.0f, 25.0f}, true, 0.0f, 64.0f},
        // Fired from 300 out into the top corner: well over 100 to reach in under ten ticks.
        {"into the top corner", {0.0f, 0.0f, 2456.0f}, {19.0f, 7.0f, 30.0f}, false, 100.0f, 260.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AI::BALL_placeAt(c.from, false);
        AI::BallState& ball = AI::BALL_get();
        AI::BALL_kick(&ball.path, c.velocity, 0.0f, 0.0f, -1, AI::BALL_NO_FACING);
        // The shot is on target.
        Vector3 entry;
        AI::BALL_getPredictedPos(200, true, &entry);
        ASSERT_TRUE(AI::BALLPATH_isGoalPredicted());
        int ahead = 0;
        uint32_t flags = 0;
        ASSERT_TRUE(AI::BALL_getPathEvent(ball.path.events[AI::BPE_GOAL], &entry, &ahead, &flags));
        ASSERT_LT(std::fabs(entry.x), pitch.goalHalfWidth);
        AI::KEEPER_setShotReach(-1.0f);
        EXPECT_EQ(AI::KEEPER_judgeShot(keeper, 0, 0), c.chance);
        // The reach the judgement measured is the keeper's shot reach now.
        EXPECT_GE(AI::KEEPER_getShotReach(), c.minReach);
        EXPECT_LE(AI::KEEPER_getShotReach(), c.maxReach);
    }
}

TEST_F(KeeperServicesTest, ThreatClearFromTheRegionsOfControl) {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    settings.SetInt("THREAT_WIDTH", 40);           // 640 of goal line measured
    settings.SetInt("PRIMARY_THREAT_WIDTH", 10);   // his own frontage above 160
    settings.SetInt("SECONDARY_THREAT_WIDTH", 15); // no teammate with more than 240
    MatchPlayer* attacker = player(0, 9);
    struct Case {
        const char* name;
        Vector3 attackerAt;
        int otherSide, otherIndex;
        Vector3 otherAt;
        float own, neighbour;
        bool clear;
    };
    const Case cases[] = {
        // Nobody between him and the line: the whole measured strip is his.
        {"alone", {0, 0, 2200}, 0, 10, {-1500, 0, -1000}, 640.0f, 0.0f, true},
        // A teammate level beside him takes half the line.
        {"teammate alongside", {-300, 0, 2200}, 0, 10, {300, 0, 2200}, 320.0f, 320.0f, false},
        // An opponent beside him does the same, but only teammates are measured.
        {"opponent alongside", {-300, 0, 2200}, 1, 10, {300, 0, 2200}, 320.0f, 0.0f, true},
        // A defender goal-side of him owns the line.
        {"defender goal-side", {0, 0, 2200}, 1, 5, {0, 0, 2500}, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spreadOutfield();
        place(0, 9, c.attackerAt.x, c.attackerAt.z);
        place(c.otherSide, c.otherIndex, c.otherAt.x, c.otherAt.z);
        AI::REGION_rebuildGroups();
        EXPECT_NEAR(hooks().threatFrontage(attacker, 640.0f), c.own, 1.0f);
        EXPECT_NEAR(hooks().neighbourFrontage(attacker, 640.0f), c.neighbour, 1.0f);
        EXPECT_EQ(AI::GOALIE_isThreatClear(attacker), c.clear);
    }
}

TEST_F(KeeperServicesTest, KeeperRegionNeighboursAndControllingOpponent) {
    MatchPlayer* keeper = place(0, 0, 0.0f, -2700.0f);
    spreadOutfield();
    // Before the diagrams are built every teammate counts and no frontage is known.
    EXPECT_TRUE(hooks().bordersRegion(keeper, player(0, 8)));
    EXPECT_EQ(hooks().threatFrontage(player(0, 8), 640.0f), 0.0f);
    // A line of five in front of him, five more far upfield behind them.
    for (int i = 1; i <= 5; ++i)
        place(0, i, -1800.0f + 600.0f * i, -2000.0f);
    for (int i = 6; i <= 10; ++i)
        place(0, i, -1000.0f + 400.0f * float(i - 6), 500.0f);
    AI::REGION_rebuildGroups();
    EXPECT_TRUE(hooks().bordersRegion(keeper, player(0, 3)));
    EXPECT_FALSE(hooks().bordersRegion(keeper, player(0, 8)));
    // A side-1 player among them answers for the region he stands in.
    place(1, 7, 1100.0f, 600.0f);
    AI::REGION_rebuildGroups();
    EXPECT_EQ(hooks().controllingOpponent(player(0, 10)), player(1, 7));
}

TEST_F(KeeperServicesTest, HumanKeeperThrowsToTheOpenTeammateInHisHeading) {
    // One teammate in reach of a throw; the rest and the opponents far upfield.
    MatchPlayer* keeper = place(0, 0, 0.0f, -2600.0f);
    for (int i = 1; i < 11; ++i) {
        place(0, i, -1500.0f + 300.0f * i, 1200.0f);
        place(1, i, -1500.0f + 300.0f * i, 2000.0f);
    }
    AI::BALL_get().position = keeper->body.position;
    MatchPlayer* mate = place(0, 5, 0.0f, -1400.0f);
    AI::REGION_rebuildGroups();
    AI::KeeperDistributionPlan plan{};
    ASSERT_TRUE(hooks().findReceiverInDirection(keeper, &plan, 0.0f));
    EXPECT_EQ(plan.valid, 1);
    EXPECT_EQ(plan.receiver, mate);
    EXPECT_FLOAT_EQ(plan.x, 0.0f);
    EXPECT_FLOAT_EQ(plan.z, -1400.0f);
    EXPECT_NEAR(plan.distance, 1200.0f, 0.01f);
    // Nobody behind him.
    EXPECT_FALSE(hooks().findReceiverInDirection(keeper, &plan, 0.5f));
    // The distribution names the receiver team AI then expects.
    hooks().expectReceiver(mate);
    EXPECT_EQ(AI::HUMAN_expectedReceiver(), mate);
}

} // namespace
