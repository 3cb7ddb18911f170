// The planned-path instance: a short path is one straight line, a standing start sets off toward
// the end, a turning path ends at its end point, and a path with an arrival time takes that time.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/path_move_group_instance.h"
#include "anim/tests/default_anim_data.h"

namespace {

// The instance is placed at x 100, z 200 before each test, so expected end points are those values
// plus the path's own offset.
class PathMoveGroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(anims_.Start());
        const Animation::Sequence* s = Animation::MainBank()->FindByName("PHASE_MOVEGROUP");
        ASSERT_NE(s, nullptr);
        group_ = static_cast<const Animation::MoveGroupSequence*>(s);
        ref_ = Animation::MakeInstance<Animation::PathMoveGroupInstance>(group_);
        path_ = static_cast<Animation::PathMoveGroupInstance*>(ref_.Get());
        path_->Place(Vector3{100.0f, 0.0f, 200.0f}, 0.0f);
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so the handle is dropped by hand here, before the
        // animations stop.
        ref_ = Animation::SequenceInstanceRef();
        anims_.Stop();
    }
    // Runs the path to its end; the last position.
    Vector3 runToEnd() {
        // The cap of 2000 steps ends the loop if TimeLeft fails to reach 0.
        for (int i = 0; i < 2000 && path_->TimeLeft() > 0.0f; ++i)
            path_->Advance(1.0f);
        return path_->Position();
    }
    const Animation::MoveGroupSequence* group_ = nullptr;
    Animation::SequenceInstanceRef ref_;
    Animation::PathMoveGroupInstance* path_ = nullptr;
    anim_data::DefaultAnimations anims_;
};

// Start heading 0.25 and end heading -0.25 point opposite ways, yet over 8 units both turns must
// have zero length and the line takes the whole distance.
TEST_F(PathMoveGroupTest, ShortPathIsOneStraightLine) {
    const Animation::PathEnd start{0.0f, 0.25f, 0.0f, 5.0f}, end{0.5f, -0.25f, 0.0f, 5.0f};
    ASSERT_TRUE(path_->Plan(start, end, 8.0f, 0.25f, -1.0f));
    const Animation::PathPlan& p = path_->GetPlan();
    EXPECT_EQ(p.segments[0].length, 0.0f);
    EXPECT_EQ(p.segments[2].length, 0.0f);
    EXPECT_FLOAT_EQ(p.segments[1].length, 8.0f);
}

TEST_F(PathMoveGroupTest, StandingStartSetsOffTowardTheEnd) {
    const Animation::PathEnd start{0.0f, 0.4f, 0.0f, 0.0f}, end{0.0f, 0.0f, 0.0f, 0.0f};
    // There is no call to Plan, so the run below relies on the plan PlanDuration leaves behind.
    // From a stand, the start heading 0.4 must give way to the direction of the end, 0.25, which
    // is straight along x.
    const float duration = path_->PlanDuration(start, end, 400.0f, 0.25f);
    EXPECT_GT(duration, 0.0f);
    EXPECT_FLOAT_EQ(path_->TravelDirection(), 0.25f);
    const Vector3 at = runToEnd();
    EXPECT_NEAR(at.x, 100.0f + 400.0f, 2.0f);
    EXPECT_NEAR(at.z, 200.0f, 2.0f);
    EXPECT_EQ(path_->TimeLeft(), 0.0f);
}

TEST_F(PathMoveGroupTest, TurningPathArrivesAtItsEndPoint) {
    const Animation::PathEnd start{0.0f, 0.0f, 0.0f, 6.0f}, end{0.25f, 0.25f, 0.0f, 4.0f};
    ASSERT_TRUE(path_->Plan(start, end, 800.0f, 0.2f, -1.0f));
    EXPECT_GT(path_->GetTotalTime(), 0.0f);
    const Vector3 at = runToEnd();
    // Direction 0.2 is 72 degrees from +z: 800 units give about 761 in x and 247 in z, so the end
    // is near x 861, z 447.
    const float ex = 100.0f + 800.0f * std::sin(0.2f * 6.2831853f);
    const float ez = 200.0f + 800.0f * std::cos(0.2f * 6.2831853f);
    EXPECT_NEAR(at.x, ex, 12.0f);
    EXPECT_NEAR(at.z, ez, 12.0f);
}

// The first plan averages 3.75 a tick, 300 units in 80 ticks. The second would need 150 a tick
// against a line speed limit of 10, and its failure must also clear the plan made before it.
TEST_F(PathMoveGroupTest, ArrivalTimeIsKeptOrThePlanFails) {
    const Animation::PathEnd start{0.0f, 0.0f, 0.0f, 0.0f}, end{0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(path_->Plan(start, end, 300.0f, 0.0f, 80.0f));
    EXPECT_NEAR(path_->GetTotalTime(), 80.0f, 0.05f);
    const Vector3 at = runToEnd();
    EXPECT_NEAR(at.z, 500.0f, 3.0f);
    // 3000 units in 20 ticks is beyond any profile: no path, and the instance stands.
    EXPECT_FALSE(path_->Plan(start, end, 3000.0f, 0.0f, 20.0f));
    EXPECT_EQ(path_->GetTotalTime(), 0.0f);
    EXPECT_EQ(path_->TimeLeft(), 0.0f);
}

} // namespace
