// The players' animation controllers: one for each player on the pitch, with the steering gains,
// starting where his body stands, replaced by a new set-up and released at shut-down.
#include <gtest/gtest.h>

#include "anim/control/player_controller.h"
#include "anim/instances/sequence_instance.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "players/player_bodies.h"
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

} // namespace
