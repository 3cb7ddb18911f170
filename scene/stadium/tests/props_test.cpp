/*
 * Checks four stadium props through their entry points: the match clock's texts, the advertising
 * boards, the corner flags and the ball's shadow. A test puts its input into the global gWVWorld
 * or the settings database, runs the prop's init, pre-render or update call, and reads the result
 * back from text getters, board slots or the world itself. Both globals outlive a test, so the
 * setups clear what they depend on. Time is passed in as a number or stepped by hand, so no result
 * hangs on the real clock.
 */
#include "scene/stadium/props.h"

#include "platform/timer.h"
#include "port/timer/multimedia_timer.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace props_test {

// Starts from an empty world with the radar switched on, because the pre-render refreshes the
// texts only while the radar shows.
class ClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gWVWorld = WVWorld{};
        gWVWorld.hud.bShowRadar = 1;
        RMCLOCK_init(nullptr, nullptr);
    }
    // The getters return what the last pre-render built, so the HUD values have to be in the world
    // before that call.
    static void show(int secs, int home, int away) {
        gWVWorld.hud.nClockSeconds = secs;
        gWVWorld.hud.team[0].nScore = home;
        gWVWorld.hud.team[1].nScore = away;
        RMCLOCK_preRender(nullptr, nullptr);
    }
};

TEST_F(ClockTest, MinutesSecondsAndScoresAsTheHudShowsThem) {
    struct Case {
        int secs, home, away;
        const char *minutes, *seconds, *homeText, *awayText;
    };
    // Minutes are secs / 60 and may grow to three digits: 5999 is 99:59 and 6000 is 100:00.
    // Seconds are padded to two digits. Scores keep their last two digits without padding, so 107
    // shows "7", 110 shows "10" and 100 shows "0".
    const Case cases[] = {
        {59, 0, 0, "0", "59", "0", "0"},          {5999, 3, 12, "99", "59", "3", "12"},
        {6000, 107, 110, "100", "00", "7", "10"}, {600, 99, 100, "10", "00", "99", "0"},
        {-5, -2, 1, "0", "00", "0", "1"}, // below zero shows zero, never a minus sign
    };
    for (const Case& c : cases) {
        show(c.secs, c.home, c.away);
        EXPECT_STREQ(RMCLOCK_getMinutesText(), c.minutes) << c.secs;
        EXPECT_STREQ(RMCLOCK_getSecondsText(), c.seconds) << c.secs;
        EXPECT_STREQ(RMCLOCK_getHomeScoreText(), c.homeText) << c.home;
        EXPECT_STREQ(RMCLOCK_getAwayScoreText(), c.awayText) << c.away;
    }
}

TEST_F(ClockTest, TextsKeepTheirValuesWhileTheRadarIsHidden) {
    show(61, 1, 2);
    // With the radar hidden, 900 seconds and 4-4 must not come through as "15" and "4"; the texts
    // stay at those of 61 seconds and 1-2.
    gWVWorld.hud.bShowRadar = 0;
    show(900, 4, 4);
    EXPECT_STREQ(RMCLOCK_getMinutesText(), "1");
    EXPECT_STREQ(RMCLOCK_getHomeScoreText(), "1");
}

// A stadium model's render-method coordinates, as the board slots bind them.
class AdboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The story test leaves its game type in the database, which would hold the boards still
        // in whichever test ran next.
        SettingsDatabase::Instance().ResetForTests();
        ADBOARD_free();
    }
    void TearDown() override { ADBOARD_free(); }
    void bind(int boards) {
        // Bind straight to the values (the node form walks the models' coordinates by name).
        ADBOARD_bindParts(nullptr, 0);
        // The slots point into the fixture's own arrays, so an update's writes can be read
        // straight from uv0_ and uv1_. TearDown frees the boards while those arrays still exist.
        AdboardSlot* s = ADBOARD_slots();
        for (int i = 0; i < boards; ++i) {
            s[i].uv0 = uv0_[i];
            s[i].uv1 = uv1_[i];
        }
    }
    float uv0_[kAdboardSlots][4] = {};
    float uv1_[kAdboardSlots][4] = {};
};

TEST_F(AdboardTest, EachBoardSlidesOnePanelThenHolds) {
    bind(2);
    ADBOARD_updateAt(1000); // the cycle starts
    EXPECT_FLOAT_EQ(uv0_[0][1], 0.0f);
    // Sixty after the start is half of the slide. One panel is a third of the coordinate range, so
    // the offset is 0.5 / 3, about 0.167.
    ADBOARD_updateAt(1060);
    EXPECT_NEAR(uv0_[0][1], 0.5f / 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(uv1_[0][1], uv0_[0][1]);
    ADBOARD_updateAt(1121); // past the slide: panel 1, holding
    EXPECT_NEAR(uv0_[0][1], 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(ADBOARD_slots()[0].frame, 1);
    EXPECT_EQ(ADBOARD_slots()[0].state, 2);
    ADBOARD_updateAt(1900); // not yet more than 900 after the start
    EXPECT_EQ(ADBOARD_slots()[0].state, 2);
    ADBOARD_updateAt(1901);
    // This update only ends the cycle. The next slide is timed from the following update, at 1902,
    // so 1962 is halfway from panel 1 to panel 2: 1.5 / 3.
    EXPECT_EQ(ADBOARD_slots()[0].state, 0);
    ADBOARD_updateAt(1902); // the next cycle slides to panel 2
    ADBOARD_updateAt(1902 + 60);
    EXPECT_NEAR(uv0_[1][1], 1.5f / 3.0f, 1e-6f);
    // After the third panel the board slides on to the first.
    for (int t = 2100; t < 2100 + 3000; t += 50)
        ADBOARD_updateAt(t);
    // The loop runs through several cycles, so only the wrap is checked: the frame stays within 0
    // to 2.
    EXPECT_GE(ADBOARD_slots()[0].frame, 0);
    EXPECT_LT(ADBOARD_slots()[0].frame, 3);
    EXPECT_FLOAT_EQ(uv0_[0][0], 0.0f);
    // Slots without coordinates are left alone.
    EXPECT_EQ(ADBOARD_slots()[2].state, 0);
}

TEST_F(AdboardTest, BoardsStandStillInTheStorysSpecialGames) {
    SettingsDatabase::Instance().SetInt("STORY/STORY_GAME_TYPE", 2);
    bind(1);
    // Updates run up to 2970, more than three cycles of 900, so a board that still moved would
    // have begun several slides.
    for (int t = 0; t < 3000; t += 30)
        ADBOARD_updateAt(t);
    EXPECT_FLOAT_EQ(uv0_[0][1], 0.0f);
    EXPECT_EQ(ADBOARD_slots()[0].frame, 0);
}

// Switches the timer to manual between shutdown and init, so ticks come only from
// TIMER_stepForTests. TearDown stops the timers before it turns manual mode off again.
class CornerFlagTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
        gWVWorld.pitch.fFieldWidth = 3200.0f;
        gWVWorld.pitch.fFieldLength = 5000.0f;
        RMCORNER_resetForTests();
        TIMER_shutdown();
        TIMER_setmanualForTests(true);
        TIMER_init(100);
    }
    void TearDown() override {
        WINTIMER_shutdown();
        TIMER_shutdown();
        TIMER_setmanualForTests(false);
        RMCORNER_resetForTests();
    }
};

TEST_F(CornerFlagTest, PlacedFlagsStandAtTheCornersAndFlutter) {
    // The low byte holds the first letter, so the tag reads "flga" in little-endian memory.
    EXPECT_EQ(RMCORNER_frameTag(0), int32_t('a' << 24 | 'g' << 16 | 'l' << 8 | 'f'));
    RMCORNER_init(nullptr, nullptr);
    // Half the field's width and length, 3200 / 2 and 5000 / 2, as x and z, going round the pitch
    // from the corner where both are positive.
    const float expect[4][2] = {{1600, 2500}, {-1600, 2500}, {-1600, -2500}, {1600, -2500}};
    for (int i = 0; i < 4; ++i) {
        const WVCornerFlag& f = gWVWorld.cornerFlags[i];
        EXPECT_FLOAT_EQ(f.position[0], expect[i][0]);
        EXPECT_FLOAT_EQ(f.position[2], expect[i][1]);
        EXPECT_FLOAT_EQ(f.position[3], 1.0f);
        EXPECT_FLOAT_EQ(f.transform.m[3][0], expect[i][0]);
        EXPECT_FLOAT_EQ(f.transform.m[3][2], expect[i][1]);
        EXPECT_NEAR(f.transform.m[1][1], 0.0f, 1e-6f); // turned a quarter about x
        EXPECT_EQ(f.nAnimationFrame, RMCORNER_frameTag(0));
    }
    // The flags flutter: a new frame every 10 timer ticks.
    ASSERT_TRUE(RMCORNER_isAnimating());
    // The first pre-render moves on to frame 1 without any tick passing. The second falls within
    // the same tick and holds it, and ten ticks later comes frame 2.
    RMCORNER_preRender(nullptr, nullptr);
    EXPECT_EQ(gWVWorld.cornerFlags[2].nAnimationFrame, RMCORNER_frameTag(1));
    RMCORNER_preRender(nullptr, nullptr);
    EXPECT_EQ(gWVWorld.cornerFlags[2].nAnimationFrame, RMCORNER_frameTag(1));
    TIMER_stepForTests(10);
    RMCORNER_preRender(nullptr, nullptr);
    EXPECT_EQ(gWVWorld.cornerFlags[0].nAnimationFrame, RMCORNER_frameTag(2));
}

TEST_F(CornerFlagTest, DisabledFlagsArePlacedNowhereAndDoNotAnimate) {
    // Set before init. SetUp cleared the world, so the zeros below show that neither init nor the
    // pre-render wrote to the flag.
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/CORNERFLAGS_DISABLED", 1);
    RMCORNER_init(nullptr, nullptr);
    EXPECT_FALSE(RMCORNER_isAnimating());
    RMCORNER_preRender(nullptr, nullptr);
    EXPECT_EQ(gWVWorld.cornerFlags[0].nAnimationFrame, 0);
    EXPECT_FLOAT_EQ(gWVWorld.cornerFlags[0].position[0], 0.0f);
}

// Runs without a fixture, so it clears the settings and the world itself, and clears the settings
// again at the end to keep the beach ball out of later tests.
TEST(BallShadows, TheBeachBallCastsAShadowThreeTimesTheSize) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    gWVWorld = WVWorld{};
    // Two lights are present but only shadow 0 is flagged for drawing, so the untouched second
    // matrix shows that the flag decides, not the number of lights.
    gWVWorld.lighting.nNumShadowLights = 2;
    gWVWorld.lighting.shadowLight[0][0] = 0.3f;
    gWVWorld.lighting.shadowLight[0][1] = 1.0f;
    gWVWorld.lighting.shadowLight[0][2] = 0.2f;
    gWVWorld.ball.position = {100.0f, 20.0f, -40.0f};
    gWVWorld.ball.bDrawShadow[0] = 1;
    RMBALL_preRender(nullptr, nullptr);
    // Has to be a copy: the second pre-render overwrites this same matrix.
    const Matrix44 plain = gWVWorld.ball.shadowTransform[0];
    db.SetInt("AI_UNLOCK/BEACH_BALL", 1);
    RMBALL_preRender(nullptr, nullptr);
    const Matrix44& beach = gWVWorld.ball.shadowTransform[0];
    // Rows 0 to 2 carry the shadow's shape and grow threefold; row 3 carries its position and must
    // not.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(beach.m[r][c], 3.0f * plain.m[r][c], 1e-4f) << r << "," << c;
    EXPECT_NEAR(beach.m[3][0], plain.m[3][0], 1e-4f); // the same place
    // A shadow that is not drawn is not built.
    EXPECT_FLOAT_EQ(gWVWorld.ball.shadowTransform[1].m[0][0], 0.0f);
    db.ResetForTests();
}

} // namespace props_test
