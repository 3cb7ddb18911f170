// The front-end viewer's idle look-around: when the next look comes and where it goes, drawn from
// the viewer's generator, and the person turning toward it at a limited rate on the default
// animations, frame by frame on a manual clock.
#include "anim/pose/animation_manager.h"
#include "anim/tests/default_anim_data.h"
#include "port/os/clock.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/people/fe_viewer_anim.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

// The viewer's generator in these tests: a seeded engine, or a script of draws.
std::minstd_rand gLookEngine;
std::vector<int> gLookScript;
size_t gLookScriptAt = 0;
int lookEngineDraw() {
    return int(gLookEngine() & 0x7FFFFFFF);
}
int lookScriptDraw() {
    return gLookScriptAt < gLookScript.size() ? gLookScript[gLookScriptAt++] : 0;
}

constexpr uint64_t kLookTickNs = 20000000; // one tick of 1/50 s

class FEViewerLook : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        memoryStarted_ = System::TufaMemory::IsStarted();
        animations_ = new anim_data::DefaultAnimations;
        animated_ = animations_->Start();
    }
    static void TearDownTestSuite() {
        animations_->Stop();
        delete animations_;
        animations_ = nullptr;
        if (!memoryStarted_) System::TufaMemory::Shutdown();
    }
    void SetUp() override {
        ASSERT_TRUE(animated_) << "the default animations could not start";
        SettingsDatabase::Instance().ResetForTests();
        FEViewerHooks hooks{};
        hooks.loadScene = [](int) { return true; };
        FEPLAYER_setHooks(&hooks);
        port::manualClockSet(1000 * kLookTickNs);
        port::useManualClock();
    }
    void TearDown() override {
        FEPLAYER_shutdown();
        FEPLAYER_setHooks(nullptr);
        FEPLAYER_setRandom(nullptr);
        port::setClockSource(nullptr);
        SettingsDatabase::Instance().ResetForTests();
    }
    // One front-end frame `ticks` ticks after the last, with no input.
    static void Frame(uint64_t ticks = 1) {
        port::manualClockAdvance(ticks * kLookTickNs);
        FEViewerInput in{};
        for (int& a : in.axis2)
            a = 127;
        FEPLAYER_frame(640, 480, in);
    }
    static float FacingDegrees() { return FEVIEWERANIM_facing() * 360.0f; }

    static inline anim_data::DefaultAnimations* animations_ = nullptr;
    static inline bool animated_ = false, memoryStarted_ = false;
};

// Each look lasts the countdown drawn for it, one frame a frame; the first comes after 60..119
// frames and the later ones after 2 to 7 seconds, to every target at 3 or 4 degrees a tick.
TEST_F(FEViewerLook, LooksComeWhenTheirCountdownRunsOutAndReachEveryTarget) {
    for (const unsigned seed : {1u, 77u, 4242u}) {
        SCOPED_TRACE(seed);
        gLookEngine.seed(seed);
        FEPLAYER_setRandom(&lookEngineDraw);
        ASSERT_TRUE(FEPLAYER_init(FEVIEWER_PLAYER));
        int left = FEPLAYER_idle().countdown;
        EXPECT_GE(left, 60);
        EXPECT_LE(left, 119);
        std::set<int> targets, speeds, countdowns;
        int looks = 0;
        for (int frame = 0; frame < 6000; ++frame) {
            Frame();
            const FEViewerIdle idle = FEPLAYER_idle();
            if (--left > 0) {
                ASSERT_EQ(idle.countdown, left) << "frame " << frame;
                continue;
            }
            ++looks;
            left = idle.countdown;
            countdowns.insert(idle.countdown);
            targets.insert(idle.target);
            speeds.insert(idle.turnSpeed);
        }
        EXPECT_GT(looks, 6000 / 420);
        for (const int c : countdowns)
            EXPECT_TRUE(c >= 120 && c <= 420 && c % 60 == 0) << c;
        EXPECT_EQ(targets, (std::set<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(speeds, (std::set<int>{3, 4}));
        FEPLAYER_shutdown();
    }
}

// The first look after 60 frames goes to the right (target 2) at 4 degrees a tick: the person
// turns there no faster than that, his bones with him, and close up turns back to look ahead at
// a tenth of a degree a tick.
TEST_F(FEViewerLook, ThePersonTurnsTowardTheLookAtTheLookSpeed) {
    gLookScript = {0, 0, 2, 1};
    gLookScriptAt = 0;
    FEPLAYER_setRandom(&lookScriptDraw);
    ASSERT_TRUE(FEPLAYER_init(FEVIEWER_PLAYER));
    ASSERT_TRUE(FEVIEWERANIM_running());
    EXPECT_STREQ(FEVIEWERANIM_playing(), "PHASE_MOVEGROUP");
    Frame(5);
    EXPECT_FLOAT_EQ(FEPLAYER_timeStep(), 0.01f) << "the first frame has no time before it";
    Frame(2);
    EXPECT_FLOAT_EQ(FEPLAYER_timeStep(), 2.0f);
    for (int f = 2; f < 59; ++f)
        Frame();
    EXPECT_NEAR(FacingDegrees(), 0.0f, 1e-3f) << "looking ahead until the first look";

    float before[12 * 26];
    ASSERT_TRUE(FEVIEWERANIM_copyBones(before, 26));
    Frame();
    ASSERT_EQ(FEPLAYER_idle().target, 2);
    ASSERT_EQ(FEPLAYER_idle().turnSpeed, 4);
    float last = FacingDegrees();
    EXPECT_GT(last, 0.0f);
    int frames = 1;
    for (; frames < 40 && std::fabs(last - 90.0f) > 1e-2f; ++frames) {
        Frame();
        const float now = FacingDegrees();
        EXPECT_GT(now, last);
        EXPECT_LE(now - last, 4.0f + 1e-3f);
        last = now;
    }
    EXPECT_NEAR(last, 90.0f, 1e-2f);
    EXPECT_GE(frames, 22) << "90 degrees at 4 a tick";
    float after[12 * 26];
    ASSERT_TRUE(FEVIEWERANIM_copyBones(after, 26));
    // The root's forward axis (its third row) turned from +z to +x.
    EXPECT_NEAR(before[6], 0.0f, 1e-3f);
    EXPECT_NEAR(before[8], 1.0f, 1e-3f);
    EXPECT_NEAR(after[6], 1.0f, 1e-3f);
    EXPECT_NEAR(after[8], 0.0f, 1e-3f);

    FEPLAYER_setViewMode(FEVIEWER_FACE);
    for (int f = 0; f < 10; ++f) {
        Frame();
        const float now = FacingDegrees();
        EXPECT_LT(now, last);
        EXPECT_NEAR(last - now, 0.1f, 1e-3f);
        last = now;
    }
}

// The manager stands in his loop, and stands still close up.
TEST_F(FEViewerLook, TheManagerStandsStillCloseUpAndGoesBackToHisLoop) {
    gLookEngine.seed(9);
    FEPLAYER_setRandom(&lookEngineDraw);
    ASSERT_TRUE(FEPLAYER_init(FEVIEWER_MANAGER));
    Frame();
    EXPECT_STREQ(FEVIEWERANIM_playing(), "FRONTEND_MANAGER_LOOP");
    for (int f = 0; f < 200; ++f)
        Frame();
    EXPECT_STREQ(FEVIEWERANIM_playing(), "FRONTEND_MANAGER_LOOP") << "the loop runs on";
    FEPLAYER_setViewMode(FEVIEWER_FACE);
    Frame();
    EXPECT_STREQ(FEVIEWERANIM_playing(), "M_STAND");
    FEPLAYER_setViewMode(FEVIEWER_FULL_BODY);
    Frame();
    EXPECT_STREQ(FEVIEWERANIM_playing(), "FRONTEND_MANAGER_LOOP");
    FEPLAYER_shutdown();
    EXPECT_FALSE(FEVIEWERANIM_running());
}

// In the front end nothing else runs the animations: the viewer starts them from the motion
// archive for its person and stops them with him.
TEST_F(FEViewerLook, TheViewerRunsTheAnimationsWhenNothingElseDoes) {
    Animation::Shutdown();
    ASSERT_EQ(Animation::MainBank(), nullptr);
    gLookEngine.seed(3);
    FEPLAYER_setRandom(&lookEngineDraw);
    ASSERT_TRUE(FEPLAYER_init(FEVIEWER_PLAYER));
    EXPECT_NE(Animation::MainBank(), nullptr);
    EXPECT_TRUE(FEVIEWERANIM_running());
    Frame();
    float bones[12 * 26];
    ASSERT_TRUE(FEVIEWERANIM_copyBones(bones, 26));
    // A body, not a heap of zeros: every bone turned by a true rotation, the bones apart.
    float spread = 0.0f;
    for (int b = 0; b < 26; ++b) {
        for (int row = 0; row < 3; ++row) {
            const float* r = bones + b * 12 + row * 3;
            EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0f, 1e-3f) << "bone " << b;
        }
        spread = std::max(spread, std::fabs(bones[b * 12 + 10] - bones[10]));
    }
    EXPECT_GT(spread, 10.0f) << "the bones stand at their places in the body";
    FEPLAYER_shutdown();
    EXPECT_FALSE(FEVIEWERANIM_running());
    EXPECT_EQ(Animation::MainBank(), nullptr);
    // The suite's own animations again.
    animations_->Stop();
    animated_ = animations_->Start();
}

} // namespace
