// Rain streaks and supporters' small flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scene/rm/flags_sideline.h"
#include "scene/rm/rain_drops.h"
#include "scene/system/draw_arrays.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

namespace {

// Runs the rain on a recording scene with 2 by 1 by 3 regions. Each test picks its own number of
// drops, and with it the moment the rain is built.
class RainTest : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        SettingsDatabase& s = SettingsDatabase::Instance();
        s.SetInt("OPTIONS/WEATHER", 1);
        s.SetInt("RMCONFIG_DATA/RMRAIN_ENABLED", 1);
        s.SetInt("RMCONFIG_DATA/RMRAIN_REGIONS_X", 2);
        s.SetInt("RMCONFIG_DATA/RMRAIN_REGIONS_Y", 1);
        s.SetInt("RMCONFIG_DATA/RMRAIN_REGIONS_Z", 3);
    }
    void TearDown() override {
        // Rain gives up its own draw array first, so it holds no pointer into the registry when
        // that is emptied.
        RMRAIN_free();
        SGSM_destroyAllDrawArrays();
        RecordingScene::TearDown();
    }
    // The setting must be written before the setup call, which builds the rain from it.
    void Drops(int n) {
        SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/RMRAIN_NUM_DROPS", n);
        RMRAIN_setup(3264.0f, 5040.0f);
    }
};

TEST_F(RainTest, ActiveDropsRampTowardsFivePercentByFiftyAFrame) {
    struct Case {
        int drops;
        int frames; // frames to reach the target
        int target;
    };
    // The target is a twentieth of the drops: 10000 gives 500, reached in ten frames of 50, while
    // 1000 gives 50 in a single frame.
    for (const Case& c : {Case{1000, 1, 50}, Case{10000, 10, 500}, Case{0, 0, 0}}) {
        Drops(c.drops);
        int frames = 0;
        while (RMRAIN_get().activeDrops < c.target && frames < 100)
            RMRAIN_advance(float(++frames));
        EXPECT_EQ(frames, c.frames) << c.drops;
        // One more frame must hold the count at the target, not carry on adding.
        EXPECT_EQ(RMRAIN_advance(float(frames + 1)), c.target) << c.drops;
    }
    EXPECT_EQ(RMRAIN_get().built, 0) << "no drops: nothing to build";
}

TEST_F(RainTest, DropsWrapInsideTheCubeAndBackwardJumpsFreeze) {
    Drops(1000);
    RMRAIN_advance(1.0f);
    // A reference to the live rain state, so each later read sees the result of the latest
    // advance.
    const SGSM::RMRain& r = RMRAIN_get();
    ASSERT_EQ(r.activeDrops, 50);
    // One box for each region: 2 * 1 * 3.
    EXPECT_EQ(r.boxCount, 6);
    // Lift drop 0 just above the top: it moves up (a replay played backwards) and wraps with its
    // tip.
    r.coords[1] = 0.999f;
    // A drop's two ends are four floats apart, so elements 1 and 5 are the heights of the same
    // streak's ends.
    r.coords[5] = 0.999f + 0.15f;
    const float tipGap = r.coords[5] - r.coords[1];
    RMRAIN_advance(-9.0f); // ten ticks back
    EXPECT_GE(r.coords[1], 0.0f);
    EXPECT_LE(r.coords[1], 1.0f);
    // Both ends must shift by the same amount when the drop wraps. Wrapping them separately would
    // stretch the streak across the cube, so the tip is allowed to lie outside 0 to 1.
    EXPECT_NEAR(r.coords[5] - r.coords[1], tipGap, 1e-4);
    const float before = r.coords[0];
    RMRAIN_advance(-40.0f); // 31 back: frozen
    EXPECT_EQ(r.coords[0], before);
}

TEST_F(RainTest, ReloadsReplaceTheDrawArrayInsteadOfFillingTheRegistry) {
    Drops(1000);
    // This count already includes the rain's array. The loop rebuilds more often than the registry
    // has places, so a rebuild that kept its old array would run out of room.
    const int registered = SGSM_drawArrayCount();
    ASSERT_NE(RMRAIN_get().drawArray, nullptr);
    for (int k = 0; k < kDrawArrayRegistrySize + 5; ++k)
        RMRAIN_rebuild();
    EXPECT_EQ(SGSM_drawArrayCount(), registered);
    EXPECT_NE(RMRAIN_get().drawArray, nullptr);
    RMRAIN_free();
    EXPECT_EQ(SGSM_drawArrayCount(), registered - 1);
    // Dry weather builds nothing.
    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 0);
    RMRAIN_rebuild();
    EXPECT_EQ(RMRAIN_get().built, 0);
}

class SmallFlagTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        RMFLAG_seed(7);
    }
    // Gives 0 for an empty slot and 1 for a placed flag.
    int Kind(int side, int slot) const { return gWVWorld.smallFlags.aFlag[side][slot].nWhichFlag; }
};

TEST_F(SmallFlagTest, LinesAreReadWithTheirSidesAndBrightness) {
    const std::string text = "1.5 0.4 -3.1\n"
                             "not a line\n"
                             "1 2 3 1 0.1 0.1 0.1\n"
                             "1 2 3 2 0.2 0.6 0.4\n";
    SideLineElement e[kSideLineMax];
    // Four lines give three entries: the one that is not numbers is skipped, and the reading goes
    // on after it.
    ASSERT_EQ(SLE_parse(text.data(), text.size(), e), 3);
    // Positions in the file are multiplied by 100.
    EXPECT_FLOAT_EQ(e[0].x, 150.0f);
    EXPECT_FLOAT_EQ(e[0].y, 40.0f);
    EXPECT_FLOAT_EQ(e[0].z, -310.0f);
    EXPECT_EQ(e[0].side, 0);
    EXPECT_FLOAT_EQ(e[0].brightness, 1.0f);
    // Brightness is the mean of the three colour values, but at least 0.15: 0.1 is raised to 0.15,
    // while 0.2, 0.6 and 0.4 average 0.4. A line without a colour gets 1.
    EXPECT_FLOAT_EQ(e[1].brightness, 0.15f);
    EXPECT_FLOAT_EQ(e[2].brightness, 0.4f);
    EXPECT_EQ(e[2].side, 2);
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "1 1 1\n";
    // The array has kSideLineMax places, so lines beyond that are left unread rather than written
    // past its end.
    EXPECT_EQ(SLE_parse(many.data(), many.size(), e), kSideLineMax);
    EXPECT_EQ(SLE_parse(nullptr, 10, e), 0);
}

TEST_F(SmallFlagTest, AutomaticEntriesAlternateAndAFullSideDropsTheRest) {
    SideLineElement e[9];
    for (int i = 0; i < 9; ++i)
        e[i] = {float(i), 0, 0, 0, 1.0f};
    // Each entry's x is its own index, which lets the checks below tell which entry landed in
    // which slot.
    SLE_place(e, 6);
    // away, home, away, home, away, home
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Kind(1, i), 1);
        EXPECT_EQ(Kind(0, i), 1);
        EXPECT_FLOAT_EQ(RMFLAG_placement(1, i).x, float(2 * i));
        EXPECT_FLOAT_EQ(RMFLAG_placement(0, i).x, float(2 * i + 1));
    }
    // Away entries beyond five are dropped.
    for (int i = 0; i < 9; ++i)
        e[i].side = 2;
    SLE_place(e, 9);
    EXPECT_EQ(Kind(1, 4), 1);
    EXPECT_EQ(Kind(1, 5), 0);
    // Placing starts afresh: the home flags of the first call are gone, though the second call
    // brought only away entries.
    EXPECT_EQ(Kind(0, 0), 0);
}

TEST_F(SmallFlagTest, PercentageWorksFromTheFlagsPlacedEvenWhenTheyArriveLate) {
    SideLineElement e[4] = {{0, 0, 0, 1, 1}, {0, 0, 0, 1, 1}, {0, 0, 0, 2, 1}, {0, 0, 0, 0, 1}};
    // Placing nothing empties the slots, which earlier tests may have filled.
    SLE_place(nullptr, 0);
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE", 100);
    RMFLAG_setupPercentage(); // the slots are saved before the file arrives
    SLE_place(e, 4);          // the loader's completion places them
    int shown = 0;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 15; ++i)
            shown += Kind(s, i);
    EXPECT_EQ(shown, 4);
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE", 0);
    // The new percentage takes effect only when applied, and at 0 no flag may be left on either
    // side.
    RMFLAG_applyPercentage();
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(Kind(s, i), 0);
}

TEST_F(SmallFlagTest, WavesAdvanceBySpeedAndIgnoreLongJumps) {
    RMFLAG_setupPercentage();
    // The first call sets the wave's starting frame, which varies with the seed, so only its range
    // from 0 to 101 is checked.
    const float start = RMFLAG_advanceWave(1, 0, 0);
    EXPECT_GE(start, 0.0f);
    EXPECT_LE(start, 101.0f);
    const float after = RMFLAG_advanceWave(1, 0, 10); // 0.3 frames a tick
    // Ten ticks at 0.3 are 3 frames, and past 101 the wave starts over: from 99.5 it would reach
    // 102.5 and so show 1.5.
    float expected = start + 3.0f;
    if (expected > 101.0f) expected -= 101.0f;
    EXPECT_NEAR(after, expected, 1e-4);
    // 400 ticks at 0.3 would be 120 frames, more than a whole wave, so the frame stays as it was.
    EXPECT_EQ(RMFLAG_advanceWave(1, 0, 10 + 400), after) << "120 frames at once is a jump";
}

} // namespace
