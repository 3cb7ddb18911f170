// The second half of the animation upkeep on the default bank: each player's body runs where his
// controller takes him and is read back every step, a place the match gives him moves his
// controller, and the goalkeeper's move groups follow his wishes.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/anim_services.h"
#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "platform/mem/mem.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

using AI::MatchPlayer;

MatchPlayer g_men[2][11];

class PlayerLocomotionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        ASSERT_NE(Animation::MainBank(), nullptr);
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < 11; ++i) {
                MatchPlayer& p = g_men[side][i];
                p = MatchPlayer{};
                p.side = side;
                p.role = i == 0 ? 0 : 1;
                p.rosterIndex = i;
                p.body.position = Vector3{100.0f * i, 0.0f, side ? 500.0f : -500.0f};
                p.body.maxSpeed = 9.0f;
                p.body.speedChangeRate = 0.4f;
            }
        }
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int) { return 11; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return i >= 0 && i < 11 ? &g_men[side][i] : nullptr;
        };
        AI::MATCH_setPeopleHooks(&hooks);
        AI::BALL_get() = AI::BallState{};
        AI::PLAYER_createAnimControllers();
    }
    void TearDown() override {
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        AI::ANIM_shutdownForMatch();
    }
    // One step of the upkeep for everybody, in the order the match step runs it.
    static void Step() {
        AI::PLAYER_beginBodiesStep(1.0f);
        for (auto& side : g_men)
            for (MatchPlayer& p : side) {
                AI::PLAYER_applyStateAnimFlags(&p);
                AI::PLAYER_updateLocomotion(&p);
            }
    }
};

TEST_F(PlayerLocomotionTest, MoveGroupsAreFoundOnceForTheMatch) {
    const AI::PlayerMoveGroups& g = AI::PLAYER_moveGroups();
    for (const Animation::MoveGroupSequence* group :
         {g.injuryLower, g.injuryUpper, g.walk, g.phase, g.keeperWithBall, g.keeperNoBall,
          g.keeperAnticipating, g.armUp, g.marking, g.cornerMarking, g.jostleStand, g.freeKick,
          g.dribble})
        EXPECT_NE(group, nullptr);
}

// A runner sent to a point runs there under his controller; his body is what the controller
// reports, step by step, speed and velocity included.
TEST_F(PlayerLocomotionTest, TheBodyRunsWhereItsControllerTakesIt) {
    MatchPlayer& p = g_men[0][5];
    const Vector3 start = p.body.position;
    AI::PLAYER_setMoveTarget(&p, Vector3{start.x, 0.0f, start.z + 1500.0f});
    p.body.targetSpeed = 7.0f;
    float fastest = 0.0f;
    for (int step = 0; step < 150; ++step) {
        Step();
        const Animation::PlayerController* c = AI::PLAYER_animController(&p);
        const Vector3 at = c->GetPosition();
        ASSERT_EQ(p.body.position.x, at.x);
        ASSERT_EQ(p.body.position.z, at.z);
        ASSERT_EQ(p.body.facing, c->GetFacing());
        ASSERT_EQ(p.body.speed, c->GetSpeed());
        if (p.body.speed > fastest) fastest = p.body.speed;
    }
    EXPECT_GT(p.body.position.z - start.z, 600.0f) << "he ran toward his target";
    EXPECT_NEAR(fastest, 7.0f, 0.5f) << "at the speed he was asked for";
    EXPECT_NEAR(p.body.velocity.z, p.body.speed, 0.5f);
    EXPECT_NEAR(p.body.velocity.x, 0.0f, 0.5f);
    // Without a target his team-mate stays where he stood.
    EXPECT_NEAR(g_men[0][6].body.position.z, -500.0f, 1.0f);
}

// A place the match gives him (a restart, a reset) is where his controller goes on from.
TEST_F(PlayerLocomotionTest, APlaceTheMatchGivesMovesHisController) {
    MatchPlayer& p = g_men[1][3];
    Step();
    p.body.position = Vector3{-700.0f, 0.0f, 250.0f};
    p.body.facing = 0.25f;
    Step();
    const Animation::PlayerController* c = AI::PLAYER_animController(&p);
    EXPECT_NEAR(c->GetPosition().x, -700.0f, 1.0f);
    EXPECT_NEAR(c->GetPosition().z, 250.0f, 1.0f);
    EXPECT_NEAR(p.body.position.x, -700.0f, 1.0f);
}

// The goalkeeper goes into the set he wants (the upright or the anticipating stance) and back to
// the running set when he wants none; not while he has the ball at his feet.
TEST_F(PlayerLocomotionTest, GoalkeeperSetsFollowHisWishes) {
    MatchPlayer& keeper = g_men[0][0];
    const AI::PlayerMoveGroups& g = AI::PLAYER_moveGroups();
    struct Case {
        int state;
        bool wanted;
        int stance;
        const Animation::MoveGroupSequence* expected;
    } cases[] = {
        {13, true, 0, g.keeperNoBall},
        {13, true, 2, g.keeperAnticipating},
        {13, true, 1, g.keeperAnticipating},
        {13, false, 0, g.phase},
        {27, true, 0, g.phase},
    };
    for (const Case& k : cases) {
        keeper.state = k.state;
        keeper.keeperSetWanted = k.wanted;
        keeper.keeperStanceWanted = k.stance;
        Step();
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&keeper), k.expected)
            << k.state << " " << k.wanted << " " << k.stance;
        EXPECT_EQ(AI::GOALIE_isInKeeperMoveGroup(&keeper), k.expected != g.phase);
    }
    // An outfield player's wishes are no goalkeeper's: nothing switches him.
    MatchPlayer& back = g_men[0][2];
    back.keeperSetWanted = 1;
    Step();
    EXPECT_NE(AI::PLAYER_currentMoveGroup(&back), g.keeperNoBall);
}

// An injured player limps in the group of his injury's place; healed, he walks again.
TEST_F(PlayerLocomotionTest, InjuredPlayersLimpAndHealedOnesWalkAgain) {
    const AI::PlayerMoveGroups& g = AI::PLAYER_moveGroups();
    MatchPlayer& p = g_men[1][4];
    p.index = 4;
    TeamSheetPlayer& entry = TEAMSHEET_get()->teams[1].players[4];
    // On the move (a player standing still idles in clips, not in a move group).
    AI::PLAYER_setMoveTarget(&p, Vector3{p.body.position.x, 0.0f, p.body.position.z - 2000.0f});
    p.body.targetSpeed = 1.5f;
    struct Case {
        bool injured;
        int where;
        const Animation::MoveGroupSequence* expected;
    } cases[] = {
        {true, 7, g.walk},        // a place that is neither: no switch
        {true, 1, g.injuryUpper}, // upper body
        {true, 0, g.injuryUpper}, // already limping: no second switch
        {false, 0, g.walk},       // healed
        {true, 0, g.injuryLower}, // lower body
    };
    for (const Case& k : cases) {
        p.injured = k.injured;
        entry.stats.injuryKind = k.where;
        Step();
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), k.expected) << k.injured << " " << k.where;
    }
    p.injured = 0;
    entry.stats.injuryKind = 0;
}

} // namespace
