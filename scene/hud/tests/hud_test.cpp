// The HUD frame and its panels on the recording device: added-time boards, what a replay and
// the notice box leave on screen, the score and clock texts it asks for, power-bar segments and
// the line-up card's spans; the indicators' edge placement and blinking arrow.
#include "gamedb/team_sheet.h"
#include "image/shape.h"
#include "match/hud_feed.h"
#include "match/match_people.h"
#include "match/match_state.h"
#include "scene/core/match_render.h"
#include "scene/sgr/sgr.h"
#include "scene/hud/hud.h"
#include "scene/hud/hud_hooks.h"
#include "scene/hud/hud_state.h"
#include "scene/hud/indicator_text.h"
#include "scene/hud/indicators.h"
#include "scene/hud/tests/fixed_width_text.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/rm2d.h"
#include "scene/system/texture_pages.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"
#include "tools/lib/fsh_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const char* hudHomeScore() {
    return "2";
}
const char* hudAwayScore() {
    return "1";
}
const char* hudMinutes() {
    return "45";
}
const char* hudSeconds() {
    return "07";
}
const HudClockStrings kHudClock = {&hudHomeScore, &hudAwayScore, &hudMinutes, &hudSeconds};

uint32_t gHudTestTicks = 0;
uint32_t hudTestTicks() {
    return gHudTestTicks;
}
uint32_t hudTestRate() {
    return 100;
}

class HudFrame : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        ASSERT_TRUE(RM2D_init());
        PRES_initFonts();
        TEAMSHEET_resetForTests();
        AI::HUDFEED_reset();
        AI::MATCH_resetState();
        std::memset(&gWVWorld.hud, 0, sizeof gWVWorld.hud);
        IndicatorText_setService(&hud_fixed_text::kService);
        HUD_setClockStrings(&kHudClock);
        HudHooks hooks{};
        hooks.timerTicks = &hudTestTicks;
        hooks.timerRate = &hudTestRate;
        HUD_setHooks(&hooks);
        IndicatorSheets sheets{};
        sheets.main = MainSheet();
        RMINDICATOR_initWithSheets(sheets);
        RMHUD_init(nullptr, nullptr);
    }
    void TearDown() override {
        RMHUD_purge(nullptr, nullptr);
        RMINDICATOR_purge(nullptr, nullptr);
        RM2D_release();
        SGSM_destroyAllDrawArrays();
        std::free(chain_);
        IndicatorText_setService(nullptr);
        HUD_setClockStrings(nullptr);
        HUD_setHooks(nullptr);
        PRES_shutdownFonts();
        AI::HUDFEED_reset();
        std::memset(&gWVWorld.hud, 0, sizeof gWVWorld.hud);
        RecordingScene::TearDown();
    }
    // The indicator page: every frame the HUD looks up, 8 x 8 each.
    RM2DSpriteSheet* MainSheet() {
        const char* tags[] = {"et_1", "et_2", "et_3", "et_4", "advt", "qvwk",
                              "crnr", "pbox", "pb_s", "pb_m", "oscr", "nbal",
                              "wbal", "user", "pb_f", "pb_h", "targ"};
        Tools::FshImage im;
        im.type = SHAPE_8888;
        im.width = 32;
        im.height = 40;
        im.pixels.assign(32 * 40 * 4, 0xFF);
        for (int i = 0; i < 17; ++i) {
            Tools::FshRegion r;
            std::memcpy(r.key, tags[i], 4);
            r.x = 8 * (i % 4);
            r.y = 8 * (i / 4);
            r.width = r.height = 8;
            im.regions.push_back(r);
        }
        im.metalBin = 64;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(Tools::buildShapeChain(im, &bytes, &error)) << error;
        chain_ = static_cast<ShapeRecord*>(std::malloc(bytes.size()));
        std::memcpy(chain_, bytes.data(), bytes.size());
        return RM2D_createSpriteSheet("indc", chain_);
    }
    static std::vector<std::string> Drawn() {
        std::vector<std::string> out;
        for (uint32_t id : HUD_drawnFrames())
            out.push_back({char(id >> 24), char(id >> 16), char(id >> 8), char(id)});
        return out;
    }
    static std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const HudTextRequest& r : HUD_textRequests())
            if (!r.text.empty()) out.push_back(r.text);
        return out;
    }
    static bool Has(const std::vector<std::string>& v, const char* s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    ShapeRecord* chain_ = nullptr;
};

TEST_F(HudFrame, AddedTimeBoardShowsWholeMinutesUpToFour) {
    struct Case {
        int seconds;
        const char* board; // null: none
    } cases[] = {{330, "et_4"}, {240, "et_4"}, {120, "et_2"},
                 {60, "et_1"},  {59, nullptr}, {0, nullptr}};
    gWVWorld.hud.bPopups = 1;
    ASSERT_EQ(AI::HUDFEED_addIndicator(nullptr, 47, 100), 1);
    for (const Case& c : cases) {
        AI::MATCH_state().addedSeconds = c.seconds;
        RMHUD_render(nullptr, nullptr);
        std::vector<std::string> boards;
        for (const std::string& f : Drawn())
            if (f.rfind("et_", 0) == 0) boards.push_back(f);
        if (c.board)
            EXPECT_EQ(boards, std::vector<std::string>{c.board}) << c.seconds;
        else
            EXPECT_TRUE(boards.empty()) << c.seconds;
    }
    // The added-time board wins over the advantage board; alone, the advantage board shows.
    ASSERT_EQ(AI::HUDFEED_addIndicator(nullptr, 42, 100), 1);
    AI::MATCH_state().addedSeconds = 0;
    RMHUD_render(nullptr, nullptr);
    EXPECT_FALSE(Has(Drawn(), "advt"));
    AI::HUDFEED_removeIndicator(nullptr, 47);
    RMHUD_render(nullptr, nullptr);
    EXPECT_TRUE(Has(Drawn(), "advt"));
}

TEST_F(HudFrame, ScoreAndClockAreAskedForWithTheClockManagersStrings) {
    gWVWorld.hud.bShowRadar = 1;
    RMHUD_render(nullptr, nullptr);
    RMHUD_drawFrame();
    const std::vector<std::string> texts = Texts();
    for (const char* s : {"2", "1", "-", "45", ":", "07"})
        EXPECT_TRUE(Has(texts, s)) << s;
    // Home score right-justified before the dash, away score after it.
    float home = 0, dash = 0, away = 0;
    for (const HudTextRequest& r : HUD_textRequests()) {
        if (r.text == "2") home = r.x;
        if (r.text == "-") dash = r.x;
        if (r.text == "1") away = r.x;
    }
    EXPECT_LT(home, dash);
    EXPECT_LT(dash, away);
    EXPECT_TRUE(Has(Drawn(), "qvwk"));

    // Without the radar flag neither the score bar nor the clock is drawn.
    gWVWorld.hud.bShowRadar = 0;
    RMHUD_render(nullptr, nullptr);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(HudFrame, ReplayAndNoticeBoxLeaveOnlyTheNotice) {
    const char* notice = "Waiting for the other player";
    for (int i = 0; notice[i]; ++i)
        gWVWorld.hud.noticeText[i] = uint16_t(notice[i]);
    gWVWorld.hud.bShowRadar = 1;
    gWVWorld.hud.bPopups = 1;
    AI::MATCH_state().addedSeconds = 120;
    ASSERT_EQ(AI::HUDFEED_addIndicator(nullptr, 47, 100), 1);

    // The notice box up: score bar, clock and logo go; the boards stay.
    gWVWorld.hud.nPresentationBanner = 1;
    RMHUD_render(nullptr, nullptr);
    RMHUD_drawFrame();
    EXPECT_EQ(Texts(), std::vector<std::string>{notice});
    EXPECT_EQ(Drawn(), std::vector<std::string>{"et_2"});

    // During a replay nothing but the notice box.
    gWVWorld.hud.bReplayPlaying = 1;
    RMHUD_render(nullptr, nullptr);
    EXPECT_TRUE(HUD_textRequests().empty());
    EXPECT_TRUE(HUD_drawnFrames().empty());
    RMHUD_drawFrame();
    EXPECT_EQ(Texts(), std::vector<std::string>{notice});
    gWVWorld.hud.nPresentationBanner = 0;
    RMHUD_render(nullptr, nullptr);
    RMHUD_drawFrame();
    EXPECT_TRUE(HUD_textRequests().empty());
}

// Stand-ins for the match's players: the address inside this block says side and roster index.
char gHudTestPlayers[22];
int hudTestSideOf(const AI::MatchPlayer* p) {
    return int(reinterpret_cast<const char*>(p) - gHudTestPlayers) / 11;
}
int hudTestIndexOf(const AI::MatchPlayer* p) {
    return int(reinterpret_cast<const char*>(p) - gHudTestPlayers) % 11;
}

// The controlled player's marker is drawn over him while the presentation lets the player press
// through, and not while it holds the screen; the radar draws the pitch, its people and the
// controlled player's ring with the clock panel only while "OPTIONS/RADAR" is on.
TEST_F(HudFrame, TheMarkerShowsWhenThePresentationAllowsAndTheRadarAsTheOptionSays) {
    AI::MatchPeopleHooks people{};
    people.sideOf = &hudTestSideOf;
    people.indexOf = &hudTestIndexOf;
    AI::MATCH_setPeopleHooks(&people);
    const auto* player = reinterpret_cast<const AI::MatchPlayer*>(gHudTestPlayers + 3);
    ASSERT_EQ(AI::HUDFEED_addIndicator(player, AI::HUDKEY_CONTROLLED, 100, 1.0f), 1);
    gWVWorld.hud.bPopups = 1;
    RM_resetSafeFrame();
    Matrix44 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    SGR_setViewMatrix(&identity);
    SGR_setProjection(60.0f, 10.0f, 10000.0f);
    WVPlayer& person = gWVWorld.player[3];
    person.fVerticalScale = 1.0f;
    person.position = {0.0f, 0.0f, -1000.0f}; // straight ahead
    for (const bool allowed : {true, false}) {
        IND_setMarkersAllowed(allowed);
        rec::GetLog().clear();
        RMINDICATOR_render(nullptr, nullptr);
        EXPECT_EQ(Calls(rec::Op::DrawPrimitive).empty(), !allowed) << allowed;
    }
    IND_setMarkersAllowed(true);

    gWVWorld.pitch.fFieldLength = 10080.0f;
    gWVWorld.pitch.fFieldWidth = 6528.0f;
    gWVWorld.player[3].bOnField = gWVWorld.player[3].bDrawn = 1;
    gWVWorld.hud.bShowRadar = 1;
    const struct {
        int option;
        bool drawn;
    } cases[] = {{1, true}, {0, false}};
    size_t withRadar = 0;
    for (const auto& c : cases) {
        SettingsDatabase::Instance().SetInt("OPTIONS/RADAR", c.option);
        rec::GetLog().clear();
        RMHUD_render(nullptr, nullptr);
        const size_t draws = Calls(rec::Op::DrawPrimitive).size();
        if (c.drawn) {
            withRadar = draws;
        } else {
            EXPECT_LT(draws, withRadar) << "the radar's plate, lines, people and ring are gone";
        }
    }
    SGR_resetViewMatrices();
}

TEST_F(HudFrame, OffScreenMarkerBlinksAtTheEdgeNearestThePlayer) {
    AI::MatchPeopleHooks people{};
    people.sideOf = &hudTestSideOf;
    people.indexOf = &hudTestIndexOf;
    AI::MATCH_setPeopleHooks(&people);
    const auto* player = reinterpret_cast<const AI::MatchPlayer*>(gHudTestPlayers + 3);
    ASSERT_EQ(AI::HUDFEED_addIndicator(player, AI::HUDKEY_CONTROLLED, 100, 1.0f), 1);
    gWVWorld.hud.bPopups = 1;
    RM_resetSafeFrame();
    Matrix44 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    SGR_setViewMatrix(&identity);
    SGR_setProjection(60.0f, 10.0f, 10000.0f);
    // In front of the camera (looking down -z), far to its left.
    WVPlayer& person = gWVWorld.player[3];
    person.fVerticalScale = 1.0f;
    person.position = {-5000.0f, 0.0f, -100.0f};
    for (uint32_t ticks : {25u, 49u}) {
        gHudTestTicks = ticks;
        RMINDICATOR_render(nullptr, nullptr);
        // The margin is the arrow frame's width (8 on the test sheet).
        const IndicatorMarkerPlace place = IND_markerPosition(person, 8.0f);
        EXPECT_FALSE(place.onScreen);
        EXPECT_FLOAT_EQ(place.x, IND_view().left + 8.0f);
        // The arrow comes first: it points left from the marker, in the blink's alpha.
        const float* xy = RM2D_coordinates();
        float minX = 1e9f, maxX = -1e9f;
        for (int v = 0; v < 6; ++v) {
            minX = std::min(minX, xy[4 * v]);
            maxX = std::max(maxX, xy[4 * v]);
            // The 2-D layer's colour stack multiplies by n / 256 at each step.
            EXPECT_EQ(RM2D_colours()[v] >> 24, 255 * (255 * IND_arrowAlpha() / 256) / 256) << ticks;
        }
        EXPECT_NEAR(maxX, place.x + 0.5f, 1.0f);
        EXPECT_NEAR(minX, place.x - 8.0f + 0.5f, 1.0f);
    }
    EXPECT_EQ(IND_arrowAlpha(), 192u);
    AI::MATCH_setPeopleHooks(nullptr);
    person = WVPlayer{};
    SGR_resetViewMatrices();
}

TEST(HudPanels, PowerBarSegments) {
    struct Case {
        int phase, mode;
        float level, halfWidth;
        std::vector<HudBarStrip> strips;
    } cases[] = {
        // Open play with a power window: blue, orange window centred on the bar, blue.
        {AI::PHASE_IN_PLAY,
         1,
         1.0f,
         0.1f,
         {{0, 68, 0xFF28A4E1u, true, false},
          {68, 102, 0xFFEB6414u, false, false},
          {102, 170, 0xFF28A4E1u, false, true}}},
        // Filled into the window only: the window colour ends the bar.
        {AI::PHASE_IN_PLAY,
         1,
         0.5f,
         0.1f,
         {{0, 68, 0xFF28A4E1u, true, false}, {68, 85, 0xFFEB6414u, false, true}}},
        // Short of the window: one strip.
        {AI::PHASE_IN_PLAY, 1, 0.2f, 0.1f, {{0, 34, 0xFF28A4E1u, true, true}}},
        // At a corner one yellow strip, whatever the window.
        {AI::PHASE_CORNER, 1, 1.0f, 0.1f, {{0, 170, 0xFFE6B414u, true, true}}},
        // A window narrower than a unit is not drawn.
        {AI::PHASE_IN_PLAY, 1, 1.0f, 0.001f, {{0, 170, 0xFF28A4E1u, true, true}}},
        // Penalties are blue without a window; plain power is yellow.
        {AI::PHASE_PENALTY, 1, 0.5f, 0.1f, {{0, 85, 0xFF28A4E1u, true, true}}},
        {AI::PHASE_IN_PLAY, 3, 0.5f, 0.1f, {{0, 85, 0xFFE6B414u, true, true}}},
    };
    for (const Case& c : cases) {
        AI::PowerBar bar{};
        bar.mode = c.mode;
        bar.level = c.level;
        bar.windowHalfWidth = c.halfWidth;
        HudBarStrip out[3];
        const int n = HUD_powerBarStrips(c.phase, bar, out);
        ASSERT_EQ(n, int(c.strips.size())) << c.phase << " " << c.level;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i].start, c.strips[i].start, 1e-3f);
            EXPECT_NEAR(out[i].end, c.strips[i].end, 1e-3f);
            EXPECT_EQ(out[i].colour, c.strips[i].colour);
            EXPECT_EQ(out[i].leftCap, c.strips[i].leftCap);
            EXPECT_EQ(out[i].rightCap, c.strips[i].rightCap);
        }
    }
}

TEST(HudPanels, RowValuesConvertWithoutOverflow) {
    struct Case {
        float value;
        int whole;
    } cases[] = {{2.7f, 2}, {-3.5f, -3}, {std::nanf(""), 0}, {1e30f, 1000000}, {-1e30f, -1000000}};
    for (const Case& c : cases)
        EXPECT_EQ(HUD_rowInt(c.value), c.whole) << c.value;
}

TEST(HudPanels, LineUpCardShowsHomeThenAwayWithTheirFades) {
    // 600 steps, fades of 60: home fully visible 60-240, away 360-540.
    struct Case {
        int elapsed, team;
        float alpha;
    } cases[] = {{0, 0, 0.0f},   {30, 0, 0.5f},  {60, 0, 1.0f},         {240, 0, 1.0f},
                 {270, 0, 0.5f}, {300, 0, 0.0f}, {330, 1, 0.5f},        {360, 1, 1.0f},
                 {540, 1, 1.0f}, {570, 1, 0.5f}, {599, 1, 1.0f / 60.0f}};
    for (const Case& c : cases) {
        const HudCardState s = HUD_lineUpCardState(600, 600 - c.elapsed, 60, 60);
        EXPECT_EQ(s.team, c.team) << c.elapsed;
        EXPECT_NEAR(s.alpha, c.alpha, 1e-4f) << c.elapsed;
    }
}

class IndicatorEdges : public ::testing::Test {
  protected:
    void SetUp() override {
        // A 640 x 480 viewport, the safe frame (20, 20, 600, 440), a camera at the origin
        // looking down -z with a 90-degree lens.
        IndicatorView& v = IND_view();
        v = IndicatorView{};
        v.vpWidth = 640;
        v.vpHeight = 480;
        v.left = 20;
        v.top = 20;
        v.right = 620;
        v.bottom = 460;
        for (int i = 0; i < 4; ++i)
            v.view.m[i][i] = 1.0f;
        v.projection.m[0][0] = 1.0f;
        v.projection.m[1][1] = 1.0f;
        v.projection.m[2][3] = -1.0f;
        person_.fVerticalScale = 1.0f;
    }
    IndicatorMarkerPlace At(float x, float y, float z) {
        person_.position = {x, y, z};
        return IND_markerPosition(person_, kMargin);
    }
    static constexpr float kMargin = 16.0f; // the arrow frame's width
    WVPlayer person_{};
};

TEST_F(IndicatorEdges, FarLeftPlayerSitsOnTheLeftEdgeWithABlinkingArrow) {
    const IndicatorMarkerPlace p = At(-1000, -96.8f, -100);
    EXPECT_FALSE(p.onScreen);
    EXPECT_FLOAT_EQ(p.x, 20 + kMargin);
    EXPECT_GT(p.y, 20 + kMargin);
    EXPECT_LT(p.y, 460 - kMargin);
    // The arrow points left, at him.
    EXPECT_GT(std::fabs(p.angle), 0.45f);
    // On screen the marker sits 16 above his head point.
    const IndicatorMarkerPlace q = At(0, -96.8f, -100);
    EXPECT_TRUE(q.onScreen);
    EXPECT_FLOAT_EQ(q.x, 320);
    EXPECT_FLOAT_EQ(q.y, 240 - 16);

    // Blinking twice a second, at most alpha 192.
    HudHooks hooks{};
    hooks.timerTicks = &hudTestTicks;
    hooks.timerRate = &hudTestRate;
    HUD_setHooks(&hooks);
    struct Case {
        uint32_t ticks, alpha;
    } cases[] = {{0, 0}, {25, 127}, {37, 188}, {49, 192}, {50, 0}, {75, 127}, {125, 127}};
    for (const Case& c : cases) {
        gHudTestTicks = c.ticks;
        IND_buildView();
        EXPECT_EQ(IND_arrowAlpha(), c.alpha) << c.ticks;
    }
    HUD_setHooks(nullptr);
}

TEST_F(IndicatorEdges, PlayerBehindTheCameraSitsOnTheBottomEdge) {
    for (float x : {-50.0f, 0.0f, 80.0f}) {
        const IndicatorMarkerPlace p = At(x, 0, 300);
        EXPECT_FALSE(p.onScreen);
        EXPECT_FLOAT_EQ(p.y, 460 - kMargin) << x;
        EXPECT_GE(p.x, 20 + kMargin);
        EXPECT_LE(p.x, 620 - kMargin);
    }
}

} // namespace

namespace {

TEST_F(HudFrame, StatisticsTickerFadesTheLogoAndAnUnknownStatisticDrawsNothing) {
    gWVWorld.hud.bShowRadar = 1;
    gWVWorld.hud.bPopups = 1;
    RMHUD_render(nullptr, nullptr);
    const size_t plain = HUD_textRequests().size();
    // Shots: the ticker's label and both counts join the score bar's texts, and once the ticker
    // has shown (its first frame) the logo falls below 1 % in seven frames.
    ASSERT_EQ(AI::HUDFEED_addIndicator(nullptr, 44, 100, 1.0f), 1);
    for (int frame = 0; frame < 8; ++frame)
        RMHUD_render(nullptr, nullptr);
    EXPECT_GE(HUD_textRequests().size(), plain + 3);
    EXPECT_LT(HUD_logoAlpha(), 0.01f);
    // Its fields (label, home team, count, dash, away team, count) read apart on one line: each
    // starts a space after the one before it ends.
    const std::vector<HudTextRequest>& shown = HUD_textRequests();
    ASSERT_EQ(shown.size(), plain + 6);
    for (size_t k = plain + 1; k < shown.size(); ++k) {
        EXPECT_GE(shown[k].x, shown[k - 1].x + shown[k - 1].width + 2.0f)
            << "'" << shown[k - 1].text << "' runs into '" << shown[k].text << "'";
        EXPECT_NEAR(shown[k].y, shown[plain].y, 3.0f) << shown[k].text;
    }
    // Statistic 5 is none: no ticker, and the logo comes back.
    AI::HUDFEED_removeIndicator(nullptr, 44);
    ASSERT_EQ(AI::HUDFEED_addIndicator(nullptr, 44, 100, 5.0f), 1);
    for (int frame = 0; frame < 3; ++frame)
        RMHUD_render(nullptr, nullptr);
    EXPECT_EQ(HUD_textRequests().size(), plain);
    EXPECT_GT(HUD_logoAlpha(), 0.7f);
}

TEST_F(HudFrame, LineUpCardListsOnlyThePlayersOnThePitchWithoutGaps) {
    RMHUD_purge(nullptr, nullptr);
    TeamSheet* sheet = TEAMSHEET_get();
    for (int s = 0; s < 11; ++s) {
        sheet->teams[0].players[s].shortName = ("Player" + std::to_string(s)).c_str();
        sheet->teams[0].players[s].jerseyNumber = s + 1;
    }
    sheet->teams[0].players[3].leftThePitch = 1;
    sheet->teams[0].players[7].leftThePitch = 1;
    RMHUD_init(nullptr, nullptr);
    gWVWorld.hud.bPopups = 1;
    // Step 100 of 600: the home team, fully faded in.
    ASSERT_EQ(AI::HUDFEED_addIndicator(nullptr, 45, 600, 60.0f, 60.0f), 1);
    AI::HUDFEED_rewindIndicators();
    const_cast<AI::HudIndicator*>(AI::HUDFEED_nextIndicator())->remaining = 500;
    RMHUD_render(nullptr, nullptr);
    std::vector<float> rows;
    std::vector<std::string> names;
    for (const HudTextRequest& r : HUD_textRequests())
        if (r.text.rfind("Player", 0) == 0) {
            rows.push_back(r.y);
            names.push_back(r.text);
            EXPECT_EQ(r.colour >> 24, 254u) << r.text;
        }
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names[3], "Player4");
    EXPECT_EQ(names[6], "Player8");
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NEAR(rows[i] - rows[i - 1], 20.0f, 1e-3f);
}

TEST_F(HudFrame, TacticsFlashTheBoxThatChanged) {
    const auto row = [](int column, int option) {
        AI::HudIndicator r{};
        r.slot = AI::HUD_NO_PERSON;
        r.key = 32;
        r.values[0].f = float(column);
        r.values[1].f = float(option);
        return r;
    };
    const hud_detail::TacticsFlash& f = hud_detail::state().flash[0];
    struct Step {
        int column, option, columnFlash, rowFlash;
    } steps[] = {
        {1, 1, 0, 0},    // the first selection flashes nothing
        {2, 3, 255, 0},  // column and option changed together: only the column box
        {2, 3, 223, 0},  // held: the flash decays by 32 a frame
        {2, 2, 191, 255} // the option alone changed
    };
    for (const Step& st : steps) {
        HUD_drawTactics(row(st.column, st.option));
        EXPECT_EQ(f.columnFlash, st.columnFlash) << st.column << st.option;
        EXPECT_EQ(f.rowFlash, st.rowFlash) << st.column << st.option;
    }
}

TEST_F(HudFrame, NameLabelsFollowTheRecordsSlot) {
    WVPlayer& p = gWVWorld.player[12];
    p.iTeam = 1;
    p.nSlot = 4;
    std::memset(p.szJerseyName, 'x', sizeof p.szJerseyName); // no terminator
    std::memcpy(p.szJerseyName, "\xC5\x81ukasz", 7);
    HUD_refreshNameLabel(12);
    EXPECT_EQ(hud_detail::state().lineUpName[1][4]->text,
              std::string("\xC5\x81ukasz") + std::string(sizeof p.szJerseyName - 7, 'x'));
    p.szJerseyName[7] = 0;
    HUD_refreshNameLabel(12);
    EXPECT_EQ(hud_detail::state().lineUpName[1][4]->text, "\xC5\x81ukasz");
    HUD_refreshNameLabel(40); // not a team record: nothing
    p = WVPlayer{};
}

TEST_F(HudFrame, AimingBoxKeepsItsFrameSizeOrStretchesBetweenItsQuarterLines) {
    gWVWorld.hud.bPopups = 1;
    RM_resetSafeFrame();
    Matrix44 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    SGR_setViewMatrix(&identity);
    SGR_setProjection(60.0f, 10.0f, 100000.0f);
    AI::HudFeedRecord* feed = AI::HUD_getFeed();
    feed->words[1] = 1; // a human aims
    ASSERT_EQ(AI::HUDFEED_addIndicator(nullptr, 38, 100), 1);
    const auto aimAt = [&](float z) {
        const float aim[3] = {0, 0, z};
        for (int i = 0; i < 3; ++i) {
            AI::HudValue v;
            v.f = aim[i];
            feed->words[3 + i] = v.i;
        }
        rec::GetLog().clear();
        RMINDICATOR_render(nullptr, nullptr);
        float cx = 0, cy = 0;
        bool front = false;
        IND_project(aim, true, &cx, &cy, &front);
        return std::pair<float, float>{cx, cy};
    };
    // Far away the goal's box is smaller than the frame: the 8 x 8 frame, centred.
    auto [cx, cy] = aimAt(-50000.0f);
    const float* xy = RM2D_coordinates();
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int v = 0; v < 6; ++v) {
        minX = std::min(minX, xy[4 * v]);
        maxX = std::max(maxX, xy[4 * v]);
        minY = std::min(minY, xy[4 * v + 1]);
        maxY = std::max(maxY, xy[4 * v + 1]);
    }
    EXPECT_NEAR(maxX - minX, 8.0f, 1e-3f);
    EXPECT_NEAR(maxY - minY, 8.0f, 1e-3f);
    EXPECT_NEAR(minX, cx - 4 + 0.5f, 1.0f);
    EXPECT_NEAR(minY, cy - 4 + 0.5f, 1.0f);
    EXPECT_EQ(RM2D_queuedTriangles(), 0); // flushed: two triangles drawn
    // Near, the box is larger: three bands of five quads and two stretched bands of one quad.
    aimAt(-1000.0f);
    const std::vector<std::string> draws = Calls(rec::Op::DrawPrimitive);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back(), "DrawPrimitive(4,0,34)");
    // Not aiming: no box.
    feed->words[1] = 0;
    aimAt(-1000.0f);
    EXPECT_TRUE(Calls(rec::Op::DrawPrimitive).empty());
    SGR_resetViewMatrices();
}

} // namespace
