// The ball-intercept instance: the reach radius by role and near the penalty areas, stopping at
// the point and facing the ball, and free turning at a walk.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/intercept_instance.h"
#include "anim/tests/default_anim_data.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/tests/ball_fixture.h"

namespace {

// Each test gets a player with role 5 and the bank's PHASE_MOVEGROUP. A failed ASSERT in SetUp
// skips the test body, but TearDown still runs.
class InterceptInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(anims_.Start());
        const std::string tuning = ball_test::readTuningText();
        SettingsDatabase::Instance().LoadText(tuning.c_str(), tuning.size(), "");
        AI::MATCH_resetState();
        AI::FIELD_reset();
        AI::BALL_init();
        const Animation::Sequence* s = Animation::MainBank()->FindByName("PHASE_MOVEGROUP");
        ASSERT_NE(s, nullptr);
        group_ = static_cast<const Animation::MoveGroupSequence*>(s);
        man_ = AI::MatchPlayer{};
        man_.role = 5;
    }
    void TearDown() override {
        AI::BALL_shutdown();
        anims_.Stop();
        SettingsDatabase::Instance().ResetForTests();
    }
    // The returned pointer is borrowed and stays valid only while ref holds its count. The tests
    // keep ref as a local, so the instance ends before TearDown stops the animations.
    Animation::InterceptInstance* make(Animation::SequenceInstanceRef* ref, float speed) {
        *ref =
            Animation::MakeInstance<Animation::InterceptInstance>(&man_, group_, speed, 0.0f, 0.0f);
        return static_cast<Animation::InterceptInstance*>(ref->Get());
    }
    AI::MatchPlayer man_{};
    const Animation::MoveGroupSequence* group_ = nullptr;
    anim_data::DefaultAnimations anims_;
};

// Expects 80 for role 0 and 10 for role 5. With the ball 300 out to the side the radius stays at
// 10; 200 short of halfLength along z it becomes 88. An Advance follows each ball placement before
// the radius is read.
TEST_F(InterceptInstanceTest, ReachRadiusByRoleAndNearTheAreas) {
    Animation::SequenceInstanceRef a, b;
    man_.role = 0;
    EXPECT_FLOAT_EQ(make(&a, 0.0f)->ReachRadius(), 80.0f);
    man_.role = 5;
    Animation::InterceptInstance* outfield = make(&b, 0.0f);
    EXPECT_FLOAT_EQ(outfield->ReachRadius(), 10.0f);
    outfield->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    AI::BALL_placeAt(Vector3{300.0f, 0.0f, 0.0f}, false);
    outfield->Advance(1.0f);
    EXPECT_FLOAT_EQ(outfield->ReachRadius(), 10.0f);
    const float hl = AI::FIELD_get().halfLength;
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, hl - 200.0f}, false);
    outfield->Advance(1.0f);
    EXPECT_FLOAT_EQ(outfield->ReachRadius(), 88.0f);
}

TEST_F(InterceptInstanceTest, StopsAtAPointCloseByAndFacesTheBall) {
    Animation::SequenceInstanceRef ref;
    Animation::InterceptInstance* inst = make(&ref, 3.0f);
    inst->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    // A dead ball 10 units to his right: he slows down and turns to it.
    AI::BALL_placeAt(Vector3{10.0f, 0.0f, 0.0f}, false);
    for (int i = 0; i < 30; ++i)
        inst->Advance(1.0f);
    EXPECT_LT(inst->Speed(), 0.5f);
    const Vector3 at = inst->Position();
    // Headings are in turns with 0 along +z and 0.25 along +x, so x goes first into atan2.
    const float toBall = std::atan2(10.0f - at.x, 0.0f - at.z) / 6.2831853f;
    // The remainder takes the short way round: 0.99 against 0.01 gives -0.02, not 0.98. The
    // tolerance of 0.03 turns is about 11 degrees.
    EXPECT_NEAR(std::remainder(inst->Facing() - toBall, 1.0f), 0.0f, 0.03f);
}

TEST_F(InterceptInstanceTest, AtAWalkTheTravelDirectionTurnsAtOnce) {
    Animation::SequenceInstanceRef ref;
    Animation::InterceptInstance* inst = make(&ref, 1.0f);
    inst->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -400.0f}, false); // straight behind him
    inst->Advance(1.0f);
    // Half a turn may come out as 0.5 or -0.5, the same direction, so the sign is dropped.
    EXPECT_NEAR(std::fabs(inst->TravelDirection()), 0.5f, 0.02f);
    EXPECT_EQ(inst->Kind(), Animation::KIND_INTERCEPT);
    // The base class hands back an empty handle, so this holds only if the intercept kind makes a
    // successor of its own.
    EXPECT_TRUE(inst->CreateNext());
}

} // namespace
