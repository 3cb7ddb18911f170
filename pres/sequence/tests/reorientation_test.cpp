/*
 * Checks how a clip authored for one place is turned, mirrored and moved to fit the match, and how
 * its clock maps ticks to frames. SEQ_computeReorientation turns the match facts into a
 * Reorientation, and SEQ_applyReorientation then uses it on a position and facing. Angles are in
 * turns, so 0.5 is half round.
 */
#include "pres/sequence/reorientation.h"

#include <gtest/gtest.h>

namespace reorientation_test {

PRES::ReorientFacts factsOfKind(int kind) {
    PRES::ReorientFacts f;
    f.kind = kind;
    f.halfWidth = 3000.0f;
    f.halfLength = 5000.0f;
    return f;
}

TEST(SequenceReorientation, KindsPickMirrorAndHalfTurn) {
    struct Case {
        const char* what;
        PRES::ReorientFacts facts;
        bool mirror;
        float heading;
        bool lighting;
    };
    // A half turn already swaps left and right, so the mirror flag is toggled along with it. The
    // scorer at x -100 needs a mirror, but at z -2000 the half turn toggles it back to false; the
    // foul starts without a mirror and ends with one.
    PRES::ReorientFacts leftScorer = factsOfKind(5), behindScorer = factsOfKind(5),
                        foul = factsOfKind(6), corner = factsOfKind(3), cornerBack = factsOfKind(3),
                        throwIn = factsOfKind(14), walkOut = factsOfKind(4);
    leftScorer.scorer = {-100.0f, 0.0f, 2000.0f};
    behindScorer.scorer = {-100.0f, 0.0f, -2000.0f};
    foul.foulGoalLinePositive = true;
    cornerBack.ballZ = -10.0f;
    throwIn.restart = {-1.0f, 0.0f, 0.0f};
    const Case cases[] = {
        {"scorer on the left", leftScorer, true, 0.0f, false},
        {"scorer left and behind: mirror toggled back", behindScorer, false, 0.5f, false},
        {"foul toward positive z", foul, true, 0.5f, false},
        {"corner end", corner, true, 0.0f, true},
        {"corner at the other end", cornerBack, false, 0.5f, false},
        {"throw-in on the left", throwIn, true, 0.0f, false},
        {"walk-out untouched", walkOut, false, 0.0f, true},
    };
    for (const Case& c : cases) {
        const PRES::Reorientation r = PRES::SEQ_computeReorientation(c.facts);
        EXPECT_EQ(r.mirror, c.mirror) << c.what;
        EXPECT_EQ(r.headingOffset, c.heading) << c.what;
        EXPECT_EQ(r.lightingAllowed, c.lighting) << c.what;
    }
    PRES::ReorientFacts freeKick = factsOfKind(12);
    // The position is held 320 inside the lines: x 2900 becomes 3000 - 320 = 2680, and z -6000
    // becomes -(5000 - 320) = -4680.
    freeKick.foulPosition = {2900.0f, 0.0f, -6000.0f};
    const PRES::Reorientation r = PRES::SEQ_computeReorientation(freeKick);
    EXPECT_EQ(r.offset.x, 2680.0f);
    EXPECT_EQ(r.offset.z, -4680.0f);
}

TEST(SequenceReorientation, AMirroredClipNegatesXAndFacing) {
    PRES::Reorientation mirror;
    mirror.mirror = true;
    Vector3 p{120.0f, 3.0f, 400.0f};
    float facing = 0.125f;
    bool mirrored = false;
    PRES::SEQ_applyReorientation(mirror, false, &p, &facing, &mirrored);
    EXPECT_TRUE(mirrored);
    EXPECT_EQ(p.x, -120.0f);
    EXPECT_EQ(p.z, 400.0f);
    EXPECT_EQ(facing, -0.125f);

    // Half round and moved: the point turns about the origin, then the offset is added.
    PRES::Reorientation turned;
    turned.headingOffset = 0.5f;
    turned.offset = {10.0f, 0.0f, 20.0f};
    p = {120.0f, 3.0f, 400.0f};
    facing = 0.125f;
    PRES::SEQ_applyReorientation(turned, false, &p, &facing, &mirrored);
    EXPECT_FALSE(mirrored);
    // Half round takes (120, 400) to (-120, -400), and the offset (10, 20) then gives (-110,
    // -380). The tolerance allows for rounding in the rotation.
    EXPECT_NEAR(p.x, -110.0f, 1e-3f);
    EXPECT_NEAR(p.z, -380.0f, 1e-3f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(facing, 0.625f);

    // The axis flip acts only at negative z and takes no offset.
    PRES::Reorientation flip;
    flip.offset.z = -1.0f;
    p = {120.0f, 0.0f, 400.0f};
    facing = -0.25f;
    PRES::SEQ_applyReorientation(flip, true, &p, &facing, &mirrored);
    EXPECT_TRUE(mirrored);
    // With the offset added this would be -401. Negating z turns a facing f into 0.5 - f, here 0.5
    // + 0.25 = 0.75, which is the same direction as -0.25.
    EXPECT_EQ(p.z, -400.0f);
    EXPECT_EQ(p.x, 120.0f);
    EXPECT_EQ(facing, -0.25f); // 0.75 wrapped
}

TEST(SequenceClipClock, APauseShiftsTheEndTick) {
    PRES::ClipClock clock;
    clock.Start(100, 10, 70);
    // The end frame is exclusive: 60 frames from 10 to 69 starting at tick 100 end at 100 + 60 - 1
    // = 159.
    EXPECT_EQ(clock.endTick, 159);
    int from = 0, to = 0;
    for (int t = 101; t <= 110; ++t)
        ASSERT_TRUE(clock.Update(t, false, &from, &to));
    EXPECT_EQ(to, 20);
    for (int t = 111; t <= 140; ++t)
        EXPECT_FALSE(clock.Update(t, true, &from, &to));
    // Each of the 30 paused ticks moves the end by one, 159 + 30 = 189, so tick 141 carries on at
    // frame 21 with none skipped.
    EXPECT_EQ(clock.endTick, 189);
    ASSERT_TRUE(clock.Update(141, false, &from, &to));
    EXPECT_EQ(from, 20);
    EXPECT_EQ(to, 21);
    EXPECT_FALSE(clock.ended);
    // Jumping straight to the end tick still lands on the last frame, 10 + (189 - 30 - 100) = 69.
    clock.Update(189, false, &from, &to);
    EXPECT_TRUE(clock.ended);
    EXPECT_EQ(to, 69);
}

} // namespace reorientation_test
