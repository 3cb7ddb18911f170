// The players' animation controllers: one for each player on the pitch, with the steering gains,
// starting where his body stands, replaced by a new set-up and released at shut-down.
#include <gtest/gtest.h>

#include "anim/control/player_controller.h"
#include "anim/instances/sequence_instance.h"
#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "system/game_allocator.h"

namespace {

using AI::MatchPlayer;

MatchPlayer g_men[2][12];
int g_onPitch[2];

class PlayerBodiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
        ASSERT_TRUE(Animation::SequenceInstancePool::Create(
            Animation::SequenceInstancePool::kSlots, Animation::SequenceInstancePool::kSlotBytes));
        for (int side = 0; side < 2; ++side) {
            g_onPitch[side] = 11;
            for (int i = 0; i < 12; ++i) {
                g_men[side][i] = MatchPlayer{};
                g_men[side][i].side = side;
                g_men[side][i].rosterIndex = i;
                g_men[side][i].body.position = Vector3{100.0f * i, 0.0f, side ? 500.0f : -500.0f};
                g_men[side][i].body.facing = side ? -0.25f : 0.25f;
            }
        }
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int side) { return g_onPitch[side]; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return i >= 0 && i < g_onPitch[side] ? &g_men[side][i] : nullptr;
        };
        AI::MATCH_setPeopleHooks(&hooks);
    }
    void TearDown() override {
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        Animation::SequenceInstancePool::Destroy();
    }
};

TEST_F(PlayerBodiesTest, EveryPlayerOnThePitchGetsHisOwnSteeredController) {
    AI::PLAYER_createAnimControllers();
    const Animation::PlayerController* seen[22] = {};
    int n = 0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 11; ++i) {
            const MatchPlayer& p = g_men[side][i];
            Animation::PlayerController* c = AI::PLAYER_animController(&p);
            ASSERT_NE(c, nullptr) << side << "/" << i;
            for (int k = 0; k < n; ++k)
                EXPECT_NE(seen[k], c) << "shared controller";
            seen[n++] = c;
            for (Animation::DirectionFilter* f : {&c->FacingFilter(), &c->TravelFilter()}) {
                EXPECT_FLOAT_EQ(f->k0, 0.1f);
                EXPECT_FLOAT_EQ(f->k1, 0.05f);
                EXPECT_FLOAT_EQ(f->k2, -0.05f);
            }
            const Vector3 at = c->GetPosition();
            EXPECT_FLOAT_EQ(at.x, p.body.position.x);
            EXPECT_FLOAT_EQ(at.z, p.body.position.z);
            EXPECT_FLOAT_EQ(c->GetFacing(), p.body.facing);
        }
    }
    // The twelfth man is not on the pitch, and a player who is nobody has nothing.
    EXPECT_EQ(AI::PLAYER_animController(&g_men[0][11]), nullptr);
    EXPECT_EQ(AI::PLAYER_animController(nullptr), nullptr);
}

TEST_F(PlayerBodiesTest, ANewSetUpReplacesTheControllersAndShutDownReleasesThem) {
    AI::PLAYER_createAnimControllers();
    g_onPitch[1] = 10; // one man fewer at the second set-up
    AI::PLAYER_createAnimControllers();
    EXPECT_NE(AI::PLAYER_animController(&g_men[1][9]), nullptr);
    EXPECT_EQ(AI::PLAYER_animController(&g_men[1][10]), nullptr);
    AI::PLAYER_releaseAnimControllers();
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(AI::PLAYER_animController(&g_men[side][i]), nullptr);
    AI::PLAYER_releaseAnimControllers(); // twice is harmless
}

// The state row's flags reach his controller at every upkeep; the head turns to the ball only
// when the row asks for it and neither the row nor the player holds the look-at.
TEST_F(PlayerBodiesTest, StateFlagsReachTheControllerAndTheHeadFollowsTheBall) {
    struct Case {
        uint32_t flags;
        bool held;
        bool steering, flagged, idle, looksAtBall;
    } cases[] = {
        {0, false, true, true, true, false},
        {AI::PSF_NO_STEERING, false, false, true, true, false},
        {AI::PSF_NO_FLAGGED_CLIPS, false, true, false, true, false},
        {AI::PSF_NO_IDLE_VARIATION, false, true, true, false, false},
        {AI::PSF_LOOK_AT_BALL, false, true, true, true, true},
        {AI::PSF_LOOK_AT_BALL | AI::PSF_NO_LOOK_AT, false, true, true, true, false},
        {AI::PSF_LOOK_AT_BALL, true, true, true, true, false},
    };
    AI::PlayerStateRow rows[AI::PLAYER_STATE_COUNT];
    for (int s = 0; s < AI::PLAYER_STATE_COUNT; ++s)
        rows[s] = AI::PlayerStateTable[s];
    AI::BALL_get().position = Vector3{500.0f, 0.0f, -500.0f};
    for (const Case& k : cases) {
        AI::PLAYER_createAnimControllers();
        MatchPlayer& p = g_men[0][0]; // stands at (0, 0, -500): the ball is a quarter turn right
        rows[1] = {nullptr, nullptr, k.flags};
        AI::PLAYERSTATE_useRows(rows);
        p.state = 1;
        p.lookAtHeld = k.held;
        p.lookKind = -1; // no look rule of his own: only the row's ball look moves the head
        Animation::PlayerController* c = AI::PLAYER_animController(&p);
        ASSERT_NE(c, nullptr);
        c->steeringEnabled = !k.steering;
        c->flaggedTransitionsAllowed = !k.flagged;
        c->idleVariation = !k.idle;
        AI::PLAYER_applyStateAnimFlags(&p);
        EXPECT_EQ(c->steeringEnabled, k.steering) << k.flags;
        EXPECT_EQ(c->flaggedTransitionsAllowed, k.flagged) << k.flags;
        EXPECT_EQ(c->idleVariation, k.idle) << k.flags;
        if (k.looksAtBall)
            EXPECT_NEAR(c->LookYawTarget(), 0.25f, 1e-3f) << k.flags;
        else
            EXPECT_NEAR(c->LookYawTarget(), 0.0f, 1e-3f) << k.flags << " held " << k.held;
    }
    AI::PLAYERSTATE_useRows(nullptr);
    AI::BALL_get().position = Vector3{0.0f, 0.0f, 0.0f};
    AI::PLAYER_applyStateAnimFlags(&g_men[0][11]); // no controller: nothing to do
}

} // namespace
