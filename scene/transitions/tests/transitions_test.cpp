// The screen grab, the transitions and the star ball on the recording device: one grab per frame
// boundary whatever the number of requests, no grab for a size that is not a power of two, the
// frame count of a transition on a 100 Hz clock, the hold, the announced values, the flying-ball
// and star-ball wipes, and the star ball's opaque and see-through passes.
#include "match/event_bus.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/tests/recording_scene.h"
#include "scene/system/immediate_batch.h"
#include "scene/transitions/screen_grab.h"
#include "scene/transitions/star_ball.h"
#include "scene/transitions/transitions.h"

#include <cmath>

namespace {

using scene_test::rec::Op;

// The clock the tests drive by hand. It moves only when a test or FrameAt writes it, so each frame
// number checked below follows from the tick count alone.
uint32_t gTransitionTestTicks = 0;
uint32_t transitionTestTicks() {
    return gTransitionTestTicks;
}
// A hundred ticks a second against sixty frames a second: a frame lasts 1.67 ticks, and the frame
// at a tick count is ticks * 60 / 100 rounded down.
uint32_t transitionTestRate() {
    return 100;
}

// One entry for each event received: the row's value for the side, then the announced value as a
// whole number.
std::vector<std::vector<int32_t>> gTransitionEvents;
// Copies the two words out, because the payload is a local array of RMTransitions_StartSide and is
// gone once that call returns.
void onTransitionEvent(int, const void* payload) {
    const auto* words = static_cast<const int32_t*>(payload);
    gTransitionEvents.push_back({words[0], words[1]});
}

class Transitions : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        // The same base FrameAt adds to, so a transition started before the clock is moved begins
        // at tick 0 of FrameAt's scale.
        gTransitionTestTicks = 1000;
        static const TransitionClock clock = {&transitionTestTicks, &transitionTestRate};
        RMTransitions_setClock(&clock);
        RMTransitions_init();
        RMTransitions_load();
        MatchEventBus::Clear();
        gTransitionEvents.clear();
        MatchEventBus::Subscribe(154, 8, &onTransitionEvent);
    }
    // The transition state, clock, grab size and event bus are globals that outlive the fixture,
    // so each is put back for the next test.
    void TearDown() override {
        RMTransitions_leave();
        RMTransitions_setClock(nullptr);
        SGSM_releaseScreenGrab();
        SGSM_setScreenGrabSize(256);
        MatchEventBus::Clear();
        RecordingScene::TearDown();
    }
    // Draws at `ticks` after the start; the frame drawn, or -1 when the transition has ended.
    static int FrameAt(uint32_t ticks) {
        // Counts from tick 1000, not from the actual start. A test that starts a second transition
        // after calling this must set the clock back first, or allow for the shift.
        gTransitionTestTicks = 1000 + ticks;
        RMTransitions_Draw(1);
        return RMTransitions_getFrame();
    }
};

TEST_F(Transitions, TwoRequestsInOneFrameTakeOneGrab) {
    SGSM_requestScreenGrab();
    SGSM_requestScreenGrab();
    SGR_beginFrame(1);
    SGR_endFrame();
    EXPECT_EQ(scene_test::rec::GetLog().count(Op::GetBackBuffer), 1u);
    EXPECT_EQ(scene_test::rec::GetLog().count(Op::CreateTexture), 1u);
    ASSERT_TRUE(SGSM_hasScreenGrab());
    SGSM_setTextureToScreenGrab();
    EXPECT_EQ(SGSM_getCurrentTexture(), SGSM_getScreenGrab());
}

TEST_F(Transitions, NoGrabForASizeThatIsNotAPowerOfTwo) {
    SGSM_requestScreenGrab();
    SGR_beginFrame(1);
    SGR_endFrame();
    ASSERT_TRUE(SGSM_hasScreenGrab());
    // Zero is worth its own case: it passes the usual n & (n - 1) bit test although it is not a
    // power of two.
    for (int size : {200, 0, -64}) {
        SGSM_setScreenGrabSize(size);
        SGSM_requestScreenGrab();
        SGR_beginFrame(1);
        SGR_endFrame();
        // The earlier grab is let go too: drawing with the grab draws nothing textured.
        EXPECT_FALSE(SGSM_hasScreenGrab()) << size;
        SGSM_setTextureToScreenGrab();
        EXPECT_EQ(SGSM_getCurrentTexture(), nullptr) << size;
    }
    // Still the one from the first frame: the three refused sizes never reached the back buffer.
    EXPECT_EQ(scene_test::rec::GetLog().count(Op::GetBackBuffer), 1u);
}

// Row 2 is a 15-frame fade. Tick 24 gives 14.4, so frame 14, the last; tick 25 gives exactly 15,
// which is past the end.
TEST_F(Transitions, FifteenFramesLastTwentyFiveTicksAndTheHoldStaysOnTheLast) {
    RMTransitions_Start(2, 0, 0);
    EXPECT_EQ(RMTransitions_getLength(), 15);
    EXPECT_EQ(FrameAt(0), 0);
    EXPECT_EQ(FrameAt(2), 1);
    EXPECT_EQ(FrameAt(24), 14);
    EXPECT_EQ(FrameAt(25), -1);
    EXPECT_EQ(RMTransitions_getLength(), -1);

    gTransitionTestTicks = 1000;
    RMTransitions_Start(2, 0, 1);
    // Frames 15, 15 and 3000 by the clock are all held at 14, and the transition counts as running
    // until something replaces or stops it.
    for (uint32_t ticks : {25u, 26u, 5000u})
        EXPECT_EQ(FrameAt(ticks), 14) << ticks;
    EXPECT_EQ(RMTransitions_getKind(), 1);
    // A new start replaces the held one.
    gTransitionTestTicks = 1000;
    // Row 4 is the 45-frame fade: tick 74 gives 44.4 and tick 75 gives 45, which ends it.
    RMTransitions_Start(4, 0, 0);
    EXPECT_EQ(RMTransitions_getLength(), 45);
    EXPECT_EQ(FrameAt(74), 44);
    EXPECT_EQ(FrameAt(75), -1);
}

// Row 15 announces 4 and row 16 announces 5 for either side, while row 7 announces 4 for side 0
// and 5 for side 1. Row 0 has no kind, and 17 and -1 lie outside the table.
TEST_F(Transitions, RowsAnnounceTheirSidesValueAndEmptyRowsStartNothing) {
    RMTransitions_Start(15, 1, 0);
    RMTransitions_Start(16, 0, 0);
    RMTransitions_Start(7, 1, 0);
    RMTransitions_StartValue(7, 2.75f, 0);
    RMTransitions_Start(0, 0, 0);
    RMTransitions_Start(17, 0, 0);
    RMTransitions_Start(-1, 0, 0);
    const std::vector<std::vector<int32_t>> expected = {{4, 0}, {5, 0}, {5, 0}, {4, 2}};
    EXPECT_EQ(gTransitionEvents, expected);
    // The refused starts return before stopping anything, so the wipe started from row 7 is still
    // the running one.
    EXPECT_EQ(RMTransitions_getKind(), 6);

    SettingsDatabase::Instance().SetInt("DISABLE_TRANSITIONS", 1);
    // Stops the wipe left from above, so that a length of -1 afterwards shows the disabled start
    // did nothing.
    RMTransitions_leave();
    RMTransitions_Start(2, 0, 0);
    EXPECT_EQ(RMTransitions_getLength(), -1);
    EXPECT_EQ(gTransitionEvents.size(), expected.size());
    SettingsDatabase::Instance().SetInt("DISABLE_TRANSITIONS", 0);
}

// Row 4 fades out the frozen picture, and this test never requests a grab. The frame count must
// advance all the same: tick 10 gives frame 6.
TEST_F(Transitions, FrozenFrameFadeWithoutAGrabDrawsNothingButRunsItsFrames) {
    RMTransitions_Start(4, 0, 0);
    scene_test::rec::GetLog().clear();
    EXPECT_EQ(FrameAt(10), 6);
    EXPECT_EQ(scene_test::rec::GetLog().count(Op::DrawPrimitiveUP), 0u);
    EXPECT_EQ(FrameAt(74), 44);
    EXPECT_EQ(FrameAt(75), -1);
    // The plain fades draw their quad.
    RMTransitions_Start(1, 0, 0);
    // The clock stood at 75 when row 1 started, so tick 75 is its frame 0.
    EXPECT_EQ(FrameAt(75), 0);
    EXPECT_EQ(scene_test::rec::GetLog().count(Op::DrawPrimitiveUP), 1u);
}

std::vector<Matrix44> gFlyingBallObjects;
// The view must carry the ordinary ball's distance of 15; the star ball is viewed from 12.
void recordFlyingBall(const Matrix44& object, const Matrix44& view) {
    gFlyingBallObjects.push_back(object);
    EXPECT_FLOAT_EQ(view.m[3][2], -15.0f);
}

// Tick 59 gives 35.4, so frame 35, tick 115 gives 69, the last frame, and tick 117 gives 70, which
// ends the wipe without a draw. At frame 35 the ball is at x = -20 + 40 * 35 / 69, about 0.29.
TEST_F(Transitions, FlyingBallCrossesTheScreenOverItsSeventyFrames) {
    RMTransitions_setBallDrawer(&recordFlyingBall);
    gFlyingBallObjects.clear();
    RMTransitions_Start(3, 0, 0);
    EXPECT_EQ(RMTransitions_getLength(), 70);
    scene_test::rec::GetLog().clear();
    // At 60 ticks a second of a 100 Hz clock: frames 0, 35 and 69.
    for (uint32_t ticks : {0u, 59u, 115u})
        FrameAt(ticks);
    EXPECT_EQ(FrameAt(117), -1);
    RMTransitions_setBallDrawer(nullptr);
    ASSERT_EQ(gFlyingBallObjects.size(), 3u);
    const float xs[3] = {-20.0f, -20.0f + 40.0f * 35.0f / 69.0f, 20.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(gFlyingBallObjects[size_t(i)].m[3][0], xs[i], 1e-3f) << i;
    // The wipe is drawn every frame.
    EXPECT_GE(scene_test::rec::GetLog().count(Op::DrawPrimitiveUP), 3u);
}

// The story type is read when the transitions are loaded, not when one starts, so the setting has
// to be written before the second load and can be cleared right after the start.
TEST_F(Transitions, StoryGamesFlyTheStarBallWithTheSidesLogo) {
    SettingsDatabase::Instance().SetInt("STORY/STORY_GAME_TYPE", 1);
    RMTransitions_load();
    // Zeroes the parameter first, so that finding 1.4 proves the start wrote it.
    StarBall_setParamAll(0.0f);
    RMTransitions_Start(15, 0, 0);
    SettingsDatabase::Instance().SetInt("STORY/STORY_GAME_TYPE", 0);
    for (const StarBallStar& star : StarBall_get().stars) {
        EXPECT_EQ(star.visible, 1);
        EXPECT_FLOAT_EQ(star.param, 1.4f);
        EXPECT_FLOAT_EQ(star.alpha, 1.0f);
        EXPECT_EQ(star.reflection, RMTransitions_getLogoA(0));
    }
    EXPECT_EQ(RMTransitions_getLength(), 70);
}

// What the device and the shader symbols hold at the moment a star is drawn; reading them after
// StarBall_draw would miss the changes between passes.
struct StarDraw {
    int star;
    int8_t depthWrites;
    float alpha;
};
std::vector<StarDraw> gStarDraws;
void recordStarDraw(SGRObject*, int star) {
    gStarDraws.push_back(
        {star, SGR_getDisplay()->GetDepthWriteEnable(), StarBall_symbols().params0[3]});
}

TEST_F(Transitions, StarBallDrawsOpaqueStarsFirstThenSeeThroughOnesWithoutDepthWrites) {
    SGRObject* node = SGR_createObject("star");
    ASSERT_NE(node, nullptr);
    RMSTARBALL_init(node, nullptr);
    StarBall_setStarDrawer(&recordStarDraw);
    gStarDraws.clear();
    StarBall_draw(); // nothing shown yet
    EXPECT_TRUE(gStarDraws.empty());

    StarBall_showAll();
    StarBall_setAlphaAll(1.0f);
    // Just above 254/255 counts as opaque; just below is drawn in the second pass.
    StarBall_setAlpha(3, 0.9961f);
    StarBall_setAlpha(1, 0.996f);
    StarBall_setAlpha(7, 0.5f);
    StarBall_draw();
    StarBall_setStarDrawer(nullptr);
    RMSTARBALL_purge(node, nullptr);

    ASSERT_EQ(gStarDraws.size(), 12u);
    std::vector<int> order;
    for (const StarDraw& d : gStarDraws)
        order.push_back(d.star);
    // Ten opaque stars in index order, then the see-through 1 and 7. Star 3 stays in its place
    // because 0.9961 is just above 254/255 (0.99608), while 0.996 for star 1 is just below.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 1, 7}));
    for (size_t i = 0; i < gStarDraws.size(); ++i)
        EXPECT_EQ(gStarDraws[i].depthWrites, i < 10 ? 1 : 0) << i;
    EXPECT_FLOAT_EQ(gStarDraws[11].alpha, 0.5f);
    // Depth writes must be on again afterwards, or whatever is drawn next would leave no depth.
    EXPECT_EQ(SGR_getDisplay()->GetDepthWriteEnable(), 1);
}

// At the rest offset the matrices must match byte for byte, not just nearly; any other offset
// moves a star along its own z axis.
TEST_F(Transitions, StarsAtTheRestOffsetSitOnTheirPlacements) {
    StarBall_init();
    StarBall_setOffsetAll(StarBall_restOffset());
    for (const StarBallStar& s : StarBall_get().stars)
        EXPECT_EQ(std::memcmp(&s.local, &s.placement, sizeof(Matrix44)), 0);
    StarBall_setOffsetAll(7.558853f);
    const StarBallStar& pole = StarBall_get().stars[0];
    // Star 0 is turned 90 degrees about x: two units out along its own z lie on the world's y.
    EXPECT_NEAR(std::fabs(pole.local.m[3][1]), 2.0f, 1e-4f);
    EXPECT_NEAR(pole.local.m[3][0], 0.0f, 1e-4f);
    EXPECT_NEAR(pole.local.m[3][2], 0.0f, 1e-4f);
}

} // namespace
