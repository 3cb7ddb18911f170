// The match players given back after a scene: every one stands where the match left him, in his
// own locomotion, and the goalkeepers are free to act at once.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/pose/animation_manager.h"
#include "players/keeper/keeper_ai.h"
#include "players/tests/state_fixture.h"
#include "pres/sequence/game_sequence.h"

namespace {

using SceneReturnTest = state_test::StateTest;

// A scene leaves every figure in its looping standing clip (the figures parked at its end stand
// in it); the match then takes its players back.
TEST_F(SceneReturnTest, PlayersLeaveTheSceneInTheirOwnLocomotion) {
    const Animation::Sequence* stand = Animation::MainBank()->FindByName("M_STAND");
    ASSERT_NE(stand, nullptr);
    ASSERT_EQ(stand->TypeCode(), 1);
    const auto* standClip = static_cast<const Animation::ClipSequence*>(stand);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i)
            AI::PLAYER_animController(man(side, i))
                ->PlayClip(standClip, 0.0f, 1.0f, 0.0f, 0.0f, false);
    ASSERT_TRUE(AI::GOALIE_isControllerBusy(man(0, 0))) << "the scene's clip holds the keeper";

    for (int figure = 0; figure < 22; ++figure)
        PRES::returnFigureToMatch(figure, Vector3{40.0f * figure - 400.0f, 0.0f, 700.0f}, 0.25f);
    for (int figure = 0; figure < 22; ++figure) {
        AI::MatchPlayer* p = man(figure / 11, figure % 11);
        EXPECT_NE(AI::PLAYER_currentMoveGroup(p), nullptr) << figure;
        EXPECT_EQ(p->body.position.x, 40.0f * figure - 400.0f) << figure;
        EXPECT_EQ(p->body.position.z, 700.0f) << figure;
        EXPECT_EQ(p->body.facing, 0.25f) << figure;
    }
    for (int side = 0; side < 2; ++side)
        EXPECT_FALSE(AI::GOALIE_isControllerBusy(man(side, 0))) << side;

    // Play goes on: a keeper sent somewhere runs there rather than standing in a clip.
    AI::MatchPlayer* keeper = man(1, 0);
    const Vector3 from = keeper->body.position;
    AI::PLAYER_setMoveTarget(keeper, Vector3{from.x, 0.0f, from.z + 600.0f});
    keeper->body.targetSpeed = 5.0f;
    for (int n = 0; n < 40; ++n)
        step();
    EXPECT_GT(keeper->body.position.z - from.z, 100.0f);
}

} // namespace
