// The score banner: letters beyond Latin-1 on the board's capitals font, the logo's first
// third, the fade-out, scrolling titles and the HUD cards it asks for.
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "scene/hud/scoreboard_banner.h"
#include "scene/scoreboard.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/rm2d.h"
#include "scene/tests/recording_scene.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class ScoreBanner : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        PRES_initFonts();
        Scoreboard_buildFont(true);
        Scoreboard_resetForTests();
        AI::HUDFEED_reset();
        MatchEventBus::Clear();
    }
    void TearDown() override {
        Scoreboard_resetForTests();
        PRES_shutdownFonts();
        AI::HUDFEED_reset();
        MatchEventBus::Clear();
    }
    // The grid after a banner with one line has been drawn.
    static std::vector<uint8_t> GridOf(const char* line) {
        Scoreboard_resetForTests();
        RMSCOREBOARD_showBanner(600, 30, 30, line, "", "", "", false);
        Scoreboard_update(0);
        const ScoreboardBoard& b = RMSCOREBOARD_board();
        return std::vector<uint8_t>(b.grid, b.grid + sizeof b.grid);
    }
    static int Lit() {
        const ScoreboardBoard& b = RMSCOREBOARD_board();
        int n = 0;
        for (uint8_t v : b.grid)
            n += v != 0;
        return n;
    }
};

TEST_F(ScoreBanner, LettersBeyondLatin1ShowAsTheirCapitals) {
    // Ł by its own rule, ó by the fold table, ź and ć by their base letters (the byte formula
    // would turn ć into 'G'); × has no glyph and takes no space.
    EXPECT_EQ(Scoreboard_toBoardText("\xC5\x81\xC3\xB3\xC5\xBA"), std::string("L\xF3z"));
    EXPECT_EQ(Scoreboard_toBoardText("\xC4\x87"), "c");
    EXPECT_EQ(Scoreboard_textWidth("\xD7", false), 0);
    // Digits and the space keep glyphs of their own on the capitals-only board (scores show).
    EXPECT_GT(Scoreboard_textWidth("2", false), 0);
    EXPECT_EQ(Scoreboard_textWidth(" ", false), 4);
    EXPECT_EQ(Scoreboard_textWidth("2", true), 2 * Scoreboard_textWidth("2", false));
    const std::vector<uint8_t> plain = GridOf("LOZ C");
    EXPECT_NE(std::count(plain.begin(), plain.end(), 255), 0);
    EXPECT_EQ(GridOf("\xC5\x81\xC3\xB3\xC3\x97\xC5\xBA \xC4\x87"), plain);
    EXPECT_EQ(GridOf("loz c"), plain);
    // Letters no font code or fold reaches are left out rather than shown as another letter.
    EXPECT_EQ(Scoreboard_toBoardText("\xE2\x82\xAC"
                                     "A"),
              "A");
}

TEST_F(ScoreBanner, CompetitionLogoRunsTheFirstThirdOfA900TickBanner) {
    SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", 0);
    RMSCOREBOARD_showBanner(900, 30, 30, "HOME 1", "AWAY 0", "", "FULL TIME", true);
    const ScoreboardBoard& b = RMSCOREBOARD_board();
    EXPECT_TRUE(b.showing);
    EXPECT_NEAR(b.pages[0].start, 300.333f, 0.001f);
    EXPECT_FLOAT_EQ(b.pages[1].end, 300.0f);
    Scoreboard_update(0);
    for (int tick = 1; tick <= 300; ++tick) {
        EXPECT_EQ(b.mode, 1) << tick;
        Scoreboard_update(1);
    }
    Scoreboard_update(1); // at 300 ticks the logo page ends; the texts start after 300.33
    EXPECT_EQ(Lit(), 0);
    Scoreboard_update(1);
    EXPECT_EQ(b.mode, 0);
    EXPECT_GT(Lit(), 0);
    // Outside competition matches there is no logo page.
    SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", 3);
    Scoreboard_resetForTests();
    RMSCOREBOARD_showBanner(900, 30, 30, "HOME 1", "", "", "", true);
    EXPECT_FALSE(b.pages[1].active);
    EXPECT_FLOAT_EQ(b.pages[0].start, 0.0f);
}

TEST_F(ScoreBanner, FadesOutAfterTotalLessTheFadesAndRefusesShortBanners) {
    RMSCOREBOARD_showBanner(0, 10, 10, "A", "", "", "", false);
    EXPECT_FALSE(RMSCOREBOARD_isShowing());
    RMSCOREBOARD_showBanner(300, 50, 50, "A", "", "", "", false);
    Scoreboard_update(199);
    EXPECT_TRUE(RMSCOREBOARD_isShowing());
    Scoreboard_update(1);
    EXPECT_FALSE(RMSCOREBOARD_isShowing());
}

TEST_F(ScoreBanner, WideTitlesScrollLeftAndNarrowOnesStayCentred) {
    RMSCOREBOARD_showBanner(5000, 10, 10, "", "", "", "A VERY LONG TITLE THAT NEEDS SCROLLING",
                            false);
    const ScoreboardLine& title = RMSCOREBOARD_board().pages[0].lines[0];
    const int w = Scoreboard_textWidth(title.text, false);
    ASSERT_GT(w, kBoardWidth);
    EXPECT_EQ(title.scrollOffset, 50);
    Scoreboard_update(0);
    Scoreboard_update(1); // half a lamp: no move
    EXPECT_EQ(title.scrollOffset, 50);
    Scoreboard_update(2);
    EXPECT_EQ(title.scrollOffset, 49);
    for (int i = 0; i < 400 && title.scrollOffset != kBoardWidth; ++i)
        Scoreboard_update(2);
    EXPECT_EQ(title.scrollOffset, kBoardWidth); // restarted once it had left the display

    Scoreboard_resetForTests();
    RMSCOREBOARD_showBanner(5000, 10, 10, "", "", "", "GOAL", false);
    Scoreboard_update(0);
    const std::vector<uint8_t> still(RMSCOREBOARD_board().grid,
                                     RMSCOREBOARD_board().grid + kBoardWidth * kBoardHeight);
    Scoreboard_update(20);
    EXPECT_EQ(0, std::memcmp(still.data(), RMSCOREBOARD_board().grid, still.size()));
}

TEST_F(ScoreBanner, CardsGoThroughTheHudAndTheTitleCardOutlivesAHide) {
    int fired = 0;
    static int* sFired = nullptr;
    sFired = &fired;
    MatchEventBus::Subscribe(197, 0, [](int, const void*) { ++*sFired; });
    SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", 3);
    EXPECT_EQ(RMSCOREBOARD_showCard(240, 30, 30, true), 0);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(AI::HUDFEED_activeCount(), 0);

    EXPECT_EQ(RMSCOREBOARD_showCard(240, 30, 30, false), 1);
    EXPECT_EQ(RMSCOREBOARD_bannerKey(), 45);
    RMSCOREBOARD_hideBanner();
    EXPECT_EQ(AI::HUDFEED_activeCount(), 0);

    SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", 0);
    EXPECT_EQ(RMSCOREBOARD_showCard(240, 30, 30, true), 1);
    EXPECT_EQ(fired, 1);
    RMSCOREBOARD_hideBanner();
    EXPECT_EQ(AI::HUDFEED_activeCount(), 1);
}

class ScoreBannerDraw : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        ASSERT_TRUE(RM2D_init());
        PRES_initFonts();
        Scoreboard_resetForTests();
        RMSCOREBOARD_init(nullptr, nullptr);
    }
    void TearDown() override {
        RM2D_release();
        SGSM_destroyAllDrawArrays();
        RMSCOREBOARD_purge(nullptr, nullptr);
        Scoreboard_resetForTests();
        PRES_shutdownFonts();
        RecordingScene::TearDown();
    }
    static size_t LampDraws() {
        size_t n = 0;
        for (const std::string& call : Calls(scene_test::rec::Op::DrawPrimitive))
            n += call == "DrawPrimitive(1,0,3200)"; // points, all 100 x 32 lamps
        return n;
    }
};

TEST_F(ScoreBannerDraw, LampsAreOnePointBatchWhileTheTextPageShows) {
    SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", 0);
    RMSCOREBOARD_showBanner(900, 30, 30, "HOME 1", "AWAY 0", "", "FULL TIME", true);
    RMSCOREBOARD_render(nullptr, nullptr); // the logo page: no lamps
    EXPECT_EQ(LampDraws(), 0u);
    Scoreboard_update(302);
    RMSCOREBOARD_render(nullptr, nullptr);
    EXPECT_EQ(RMSCOREBOARD_board().mode, 0);
    EXPECT_EQ(LampDraws(), 1u);
}

} // namespace
