// Clip timing and root motion over procedural sources, blend curves, markers and the exit facing
// computed at load.
#include "anim/bank/sequence.h"
#include "anim/tests/anim_test_support.h"

using namespace anim_test;
using namespace Animation;

namespace {

class SequenceQuery : public AnimTest {
  protected:
    // Loads a bank holding just this one sequence and returns the clip at index 0. EXPECT_TRUE
    // records a failed load without leaving the function, so GetClip runs even then.
    const ClipSequence* ClipOf(const Tools::BankSequence& s) {
        Tools::BankDesc desc;
        desc.sequences.push_back(s);
        SequenceBank* bank = Load(desc);
        EXPECT_TRUE(bank->IsLoaded());
        const ClipSequence* c = nullptr;
        bank->GetClip(&c, 0);
        return c;
    }
};

TEST_F(SequenceQuery, BlendCurvesFallFromOneToZero) {
    struct Case {
        uint32_t kind;
        // Kind 0 follows a quarter cosine, kind 1 an S-curve that starts at 0.982 rather than 1,
        // kind 2 is one minus a quarter sine and kind 3 is 1 - x. The last row pins linear
        // interpolation between stored values: 0.975 lies midway between 0.95, where the cosine is
        // 0.0784591, and 1.0, where it is 0, so half is expected. The exact cosine differs by
        // about 3e-5, outside the tolerance.
        float x, expected;
    } cases[] = {
        {0, 0.0f, 1.0f},        {0, 0.5f, 0.70710678f},
        {0, 1.0f, 0.0f},        {1, 0.5f, 0.5f},
        {1, 0.0f, 0.98201379f}, {2, 0.0f, 1.0f},
        {2, 0.5f, 0.29289322f}, {3, 0.25f, 0.75f},
        {3, 1.0f, 0.0f},        {0, 0.975f, 0.5f * 0.07845910f}}; // between the last value and 0
    for (const Case& c : cases)
        EXPECT_NEAR(BlendCurve(c.kind, c.x), c.expected, 1e-5f) << c.kind << " " << c.x;
}

TEST_F(SequenceQuery, SegmentsTakeOverAtTheirEntry) {
    Tools::BankSequence s = clip("WALK", 20);
    Tools::BankSegment second;
    second.source = "WALK";
    second.start = 20;
    second.entry = 4;
    second.length = 30;
    second.overlap = 6;
    s.segments.push_back(second);
    const ClipSequence* c = ClipOf(s);
    // The second segment runs from 20 to 20 + 30 = 50, which is the end; the duration leaves out
    // its overlap, 50 - 6 = 44.
    EXPECT_FLOAT_EQ(c->GetDuration(), 44.0f);
    EXPECT_FLOAT_EQ(c->End(), 50.0f);
    struct Case {
        float t;
        // The switch comes at start plus entry, 20 + 4 = 24, not at the start itself. Times before
        // 0 or past the end resolve to the first and last segment.
        int segment;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {23.9f, 0}, {24.0f, 1}, {60.0f, 1}};
    for (const Case& k : cases)
        EXPECT_EQ(c->GetSegmentAt(k.t), k.segment) << k.t;
}

TEST_F(SequenceQuery, RootMotionFollowsTheSourceAndMirrors) {
    const ClipSequence* walk = ClipOf(clip("WALK", 40));
    Vector3 p;
    walk->GetRootPositionAt(10.0f, false, &p);
    // The WALK source advances 2 units a frame along z, so frame 10 stands at 20 and the ten
    // frames from 5 to 15 also cover 20.
    EXPECT_NEAR(p.z, 20.0f, 1e-4f);
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    float distance, direction;
    walk->GetMoveBetween(5.0f, 15.0f, 5.0f, false, &distance, &direction);
    EXPECT_NEAR(distance, 20.0f, 1e-4f);
    EXPECT_NEAR(direction, 0.0f, 1e-6f);

    const ClipSequence* side = ClipOf(clip("SIDE", 40));
    for (bool mirror : {false, true}) {
        side->GetRootPositionAt(10.0f, mirror, &p);
        EXPECT_NEAR(p.x, mirror ? -10.0f : 10.0f, 1e-4f);
        EXPECT_NEAR(p.z, 0.0f, 1e-4f);
        side->GetMoveBetween(0.0f, 10.0f, 0.0f, mirror, &distance, &direction);
        // Directions are fractions of a full turn: a move along +x is a quarter, 0.25. Mirroring
        // negates x and with it the direction.
        EXPECT_NEAR(direction, mirror ? -0.25f : 0.25f, 1e-5f);
    }
    // Time past the end holds the last position.
    side->GetRootPositionAt(100.0f, false, &p);
    EXPECT_NEAR(p.x, 40.0f, 1e-3f);
}

TEST_F(SequenceQuery, TurnsAreMeasuredOnTheRootTrackAndMirrored) {
    Tools::BankSequence s = clip("TURN", 40);
    s.own.exitFacing = 0.05f;
    const ClipSequence* c = ClipOf(s);
    // The TURN source turns 0.01 a frame. Mirroring flips the sign, and so does swapping the two
    // times, which is why the mirrored turn from 10 back to 0 is positive again.
    EXPECT_NEAR(c->GetFacingAt(10.0f, false), 0.1f, 1e-5f);
    EXPECT_NEAR(c->GetFacingAt(10.0f, true), -0.1f, 1e-5f);
    EXPECT_NEAR(c->GetTurnBetween(0.0f, 10.0f, false), 0.1f, 1e-5f);
    EXPECT_NEAR(c->GetTurnBetween(10.0f, 0.0f, true), 0.1f, 1e-5f);
    // Compared exactly, also at and after the duration, where the exit facing is part of the
    // facing and has to cancel out.
    for (float t : {0.0f, 10.0f, 40.0f, 80.0f})
        EXPECT_EQ(c->GetTurnBetween(t, t, false), 0.0f) << t;
    // The exit facing counts from the duration on, not before.
    EXPECT_NEAR(c->GetFacingAt(39.9f, false), 0.399f, 1e-4f);
    // 40 frames give 0.40, and the exit facing of 0.05 makes 0.45. Later times hold that sum.
    EXPECT_NEAR(c->GetFacingAt(40.0f, false), 0.45f, 1e-4f);
    EXPECT_NEAR(c->GetFacingAt(90.0f, false), 0.45f, 1e-4f);
    EXPECT_NEAR(c->GetFacingAt(90.0f, true), -0.45f, 1e-4f);
}

TEST_F(SequenceQuery, StoredExitFacingAboveTwoBecomesATurnAtTheExitFrame) {
    Tools::BankSequence s = clip("TURN", 40);
    s.own.exitFacing = 4.25f;
    s.own.exitFrame = 10; // the clip turns 0.1 by then
    const ClipSequence* c = ClipOf(s);
    // Of the stored 4.25 the 0.25 counts as the facing wanted at the exit, and the 0.1 already
    // turned by frame 10 is taken off: 0.15 remains.
    EXPECT_NEAR(c->OwnMotionEntry().exitFacing, 0.15f, 1e-5f);
}

TEST_F(SequenceQuery, SegmentValuesAreComputedAtLoad) {
    Tools::BankSequence s = clip("TURN", 20);
    s.segments[0].entry = 5;
    // Copied after the entry is set, so the second segment also has entry 5 and takes over at 20 +
    // 5 = 25.
    Tools::BankSegment second = s.segments[0];
    second.start = 20;
    second.facingOffset = 0.25f;
    s.segments.push_back(second);
    const ClipSequence* c = ClipOf(s);
    // The source turns 0.05 up to the entry frame, from which the clip measures its turns.
    EXPECT_NEAR(c->Segment(0).rootTurn, 0.05f, 1e-5f);
    EXPECT_NEAR(c->Segment(0).segmentFacing, 0.0f, 1e-5f);
    // At 25: the first segment's turn from its entry to its end (0.15) and the offset.
    EXPECT_NEAR(c->Segment(1).segmentFacing, 0.4f, 1e-5f);
}

TEST_F(SequenceQuery, MarkerOffsetsFadeInOverTheirFrames) {
    Tools::BankSequence s = clip("STILL", 40); // no source: no root motion
    // Marker offsets are stored as raw 32-bit words; memcpy carries the float's bits over
    // unchanged, where a cast would convert the value.
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    // The offset (4, 8) fades in from frame 10 to 20 along curve 3. At 15 the curve is at 0.5, so
    // 1 - 0.5 of it applies, (2, 4); from 20 on it holds in full. Mirroring negates x and leaves
    // z.
    s.markers.push_back({0, 10, 20, 3, bits(4.0f), bits(8.0f)});
    const ClipSequence* c = ClipOf(s);
    struct Case {
        float t;
        bool mirror;
        float x, z;
    } cases[] = {{5.0f, false, 0.0f, 0.0f},
                 {15.0f, false, 2.0f, 4.0f},
                 {25.0f, false, 4.0f, 8.0f},
                 {25.0f, true, -4.0f, 8.0f}};
    for (const Case& k : cases) {
        Vector3 p;
        c->GetRootPositionAt(k.t, k.mirror, &p);
        EXPECT_NEAR(p.x, k.x, 1e-5f) << k.t;
        EXPECT_NEAR(p.z, k.z, 1e-5f) << k.t;
    }
    // A marker that ends where it starts applies 1 - curve(0) at every time.
    Tools::BankSequence flat = clip("FLAT", 40);
    flat.markers.push_back({0, 10, 10, 1, bits(1.0f), 0});
    // Curve 3 starts at exactly 1, so this marker adds 100 * (1 - 1) = 0; only the curve 1 marker
    // shows in the result, about 0.018.
    flat.markers.push_back({0, 10, 10, 3, bits(100.0f), 0});
    Vector3 p;
    ClipOf(flat)->GetRootPositionAt(0.0f, false, &p);
    EXPECT_NEAR(p.x, 1.0f - BlendCurve(1, 0.0f), 1e-6f);
}

TEST_F(SequenceQuery, TagQueriesFindTheFirstTagOfTheirCode) {
    Tools::BankSequence s = clip("WALK", 40);
    s.tags.push_back(Tools::BankTag(27, 12).F32(0.125f).U16(30).U16(12));
    // A second tag of code 27, so that the lookup has to choose: the one at frame 12 must win.
    s.tags.push_back(Tools::BankTag(27, 20).F32(0.5f).U16(31).U16(13));
    s.tags.push_back(Tools::BankTag(28, 8).U32(1).U32(0).F32(-0.25f).U16(40).U16(0).I32(14));
    const ClipSequence* c = ClipOf(s);
    const SequenceTag* tag = nullptr;
    ASSERT_TRUE(c->GetContactFrameTag(&tag));
    EXPECT_EQ(tag->Frame(), 12);
    // Offsets count bytes from the start of the tag, and the payload begins at 4: the float fills
    // 4 to 7, the two 16-bit values sit at 8 and 10.
    EXPECT_FLOAT_EQ(tag->F32(4), 0.125f);
    EXPECT_EQ(tag->U16(8), 30);
    EXPECT_EQ(tag->U16(10), 12);
    const SequenceTag* marker = c->FindTag(28);
    ASSERT_NE(marker, nullptr);
    EXPECT_FLOAT_EQ(marker->F32(12), -0.25f);
    EXPECT_EQ(marker->U16(16), 40);
    EXPECT_EQ(marker->I32(20), 14);
    // The pointer still holds the contact frame tag here, so this also proves that a failed query
    // resets it to null.
    EXPECT_FALSE(c->GetContactHeightTag(&tag));
    EXPECT_EQ(tag, nullptr);
}

} // namespace
