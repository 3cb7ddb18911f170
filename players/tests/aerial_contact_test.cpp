// Meeting a high ball in the air: the search of the path for the contact tick, the limits of the
// run and of a contested header, the early start of a long power kick, and the aerial ladder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "players/contact/aerial_contact.h"
#include "players/contact/contact_choice.h"

namespace {

// A ball coming straight at a player at the origin along -z at 10 a tick, from z = 400, on a
// parabola that peaks at 150 above the ground at tick 20.
std::vector<Vector3> crossPath(int count = 60) {
    std::vector<Vector3> path;
    for (int k = 0; k < count; ++k) {
        const float t = float(k);
        const float y = 150.0f - 0.375f * (t - 20.0f) * (t - 20.0f);
        path.push_back(Vector3{0.0f, y > 0.0f ? y : 0.0f, 400.0f - 10.0f * t});
    }
    return path;
}

TEST(AerialContact, FindsTheTickAtTheTagDistance) {
    const std::vector<Vector3> path = crossPath();
    Vector3 at;
    int tick = -1;
    // 400 - 10k reaches 95 between k = 30 (100) and 31 (90): 30 is closer.
    ASSERT_TRUE(AI::BALL_findContactTickIn(path.data(), int(path.size()), Vector3{0, 0, 0}, 96.0f,
                                           &at, &tick, 100));
    EXPECT_EQ(tick, 30);
    ASSERT_TRUE(AI::BALL_findContactTickIn(path.data(), int(path.size()), Vector3{0, 0, 0}, 94.0f,
                                           &at, &tick, 100));
    EXPECT_EQ(tick, 31);
    // A ball passing wide stops closing: the nearest step.
    std::vector<Vector3> wide = path;
    for (Vector3& p : wide)
        p.x = 200.0f;
    ASSERT_TRUE(AI::BALL_findContactTickIn(wide.data(), int(wide.size()), Vector3{0, 0, 0}, 20, &at,
                                           &tick, 100));
    EXPECT_EQ(tick, 40);
    // The scan runs out of steps, or off the path.
    EXPECT_FALSE(AI::BALL_findContactTickIn(path.data(), int(path.size()), Vector3{0, 0, 0}, 20.0f,
                                            &at, &tick, 10));
    EXPECT_FALSE(
        AI::BALL_findContactTickIn(path.data(), 20, Vector3{0, 0, 0}, 20.0f, &at, &tick, 100));
}

AI::AerialInput headerInput(const std::vector<Vector3>& path) {
    AI::AerialInput in = {};
    in.path = path.data();
    in.pathCount = int(path.size());
    in.player = Vector3{0.0f, 0.0f, 30.0f};
    in.frame = 8;
    in.tagDistance = 10.0f;
    in.tagHeight = 90.0f;
    in.searchByDistance = false;
    in.searchSteps = 100;
    in.tick = 1000;
    return in;
}

TEST(AerialContact, PlansHeadersAndContests) {
    const std::vector<Vector3> path = crossPath();
    AI::AerialPlan plan = {};
    {
        // The ball comes down through 90 at tick 32 (96) / 33 (90.9): the header meets it there
        // and starts its animation frame ticks before.
        AI::AerialInput in = headerInput(path);
        ASSERT_TRUE(AI::CONTACT_planAerial(in, &plan));
        EXPECT_EQ(plan.contactTick, 33);
        EXPECT_EQ(plan.startTick, 1000 + 33 - 8);
        EXPECT_FALSE(plan.stopAfter);
        EXPECT_TRUE(plan.anticipationRun);
    }
    {
        // Contested: only for a ball 88 or higher at the contact, and against an opponent in
        // front only with the contested-header flag.
        // The contested header meets the ball at 96 (tick 32); the rival stands right there, as
        // a contested run may only cover frame x 4.
        AI::AerialInput in = headerInput(path);
        in.tagHeight = 96.0f;
        in.player = Vector3{0.0f, 0.0f, 70.0f};
        in.contested = true;
        in.opponentClass = 0;
        in.flags = AI::AERIAL_PLAIN;
        EXPECT_FALSE(AI::CONTACT_planAerial(in, &plan));
        in.flags = AI::AERIAL_CONTESTED;
        ASSERT_TRUE(AI::CONTACT_planAerial(in, &plan));
        EXPECT_GE(plan.ball.y, 88.0f);
        EXPECT_FALSE(plan.anticipationRun);
        in.tagHeight = 80.0f; // meets it lower down: too low for a contest
        EXPECT_FALSE(AI::CONTACT_planAerial(in, &plan));
        in.contested = false;
        EXPECT_TRUE(AI::CONTACT_planAerial(in, &plan));
    }
    {
        // The run may cover (n - frame) x 5 + frame x 2 = 141 to the contact point (0, 80).
        AI::AerialInput in = headerInput(path);
        in.player = Vector3{140.0f, 0.0f, 80.0f};
        EXPECT_TRUE(AI::CONTACT_planAerial(in, &plan));
        in.player = Vector3{142.0f, 0.0f, 80.0f};
        EXPECT_FALSE(AI::CONTACT_planAerial(in, &plan));
        // The contact tick must not come before the contact frame - 2.
        in.player = Vector3{0.0f, 0.0f, 30.0f};
        in.frame = 35;
        EXPECT_TRUE(AI::CONTACT_planAerial(in, &plan));
        in.frame = 36;
        EXPECT_FALSE(AI::CONTACT_planAerial(in, &plan));
    }
    {
        // A power kick planned more than 70 ticks ahead starts 5 ticks early and stops after.
        std::vector<Vector3> slow;
        for (int k = 0; k < 120; ++k) {
            const float t = float(k);
            const float y = 150.0f - 0.05f * (t - 40.0f) * (t - 40.0f);
            slow.push_back(Vector3{0.0f, y > 0.0f ? y : 0.0f, 400.0f - 4.0f * t});
        }
        AI::AerialInput in = headerInput(slow);
        in.powerKick = true;
        in.tagHeight = 40.0f;
        in.player = Vector3{0.0f, 0.0f, 100.0f};
        ASSERT_TRUE(AI::CONTACT_planAerial(in, &plan));
        ASSERT_GT(plan.contactTick, 70);
        EXPECT_TRUE(plan.stopAfter);
        EXPECT_EQ(plan.startTick, 1000 + plan.contactTick - 8 - 5);
        in.powerKick = false;
        ASSERT_TRUE(AI::CONTACT_planAerial(in, &plan));
        EXPECT_FALSE(plan.stopAfter);
    }
}

TEST(AerialContact, Ladder) {
    struct Case {
        const char* what;
        AI::AerialSituation s;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"power kick, contested, bicycle",
         {4, true, true, true, false, false, false, 0},
         {32, 16, 2, 1}},
        {"power kick, contested", {4, true, false, true, false, false, false, 0}, {16, 2, 1}},
        {"power kick in the goal area", {4, true, true, false, true, true, false, 0}, {2, 1, 8}},
        {"power kick in the box, bicycle",
         {4, true, true, false, true, false, false, 0},
         {32, 1, 8}},
        {"power kick in the box, a close rival",
         {4, true, false, false, true, false, true, 0},
         {2, 1, 8}},
        {"power kick in the box, random 60",
         {4, true, false, false, true, false, false, 160},
         {2, 1, 8}},
        {"power kick in the box, random 59",
         {4, true, false, false, true, false, false, 59},
         {4, 1, 8}},
        {"power kick outside the box", {4, true, false, false, false, false, false, 0}, {4, 8}},
        {"power kick at a far target", {4, false, false, false, false, false, false, 0}, {}},
        {"pass, contested", {2, true, false, true, false, false, false, 0}, {16, 1}},
        {"aimed kick", {1, true, false, false, false, false, false, 0}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> tried;
        AI::AerialTrier t = {[](void* ctx, uint32_t flags) {
                                 static_cast<std::vector<uint32_t>*>(ctx)->push_back(flags);
                                 return false;
                             },
                             &tried};
        EXPECT_FALSE(AI::CONTACT_aerialLadder(c.s, t)) << c.what;
        EXPECT_EQ(tried, c.expected) << c.what;
    }
}

TEST(AerialContact, ContestFacing) {
    EXPECT_FLOAT_EQ(AI::CONTACT_contestFacingCorrection(0.1f), 0.1f);
    EXPECT_FLOAT_EQ(AI::CONTACT_contestFacingCorrection(0.25f), -0.3889f);
    EXPECT_FLOAT_EQ(AI::CONTACT_contestFacingCorrection(-0.25f), 0.3889f);
}

} // namespace
