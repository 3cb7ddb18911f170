#include "match/hud_feed.h"

#include <array>

#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/tests/people_fixture.h"

#include <string>

namespace {

using namespace people_test;

class HudFeedTest : public PeopleTest {
  protected:
    void SetUp() override {
        PeopleTest::SetUp();
        AI::HUDFEED_reset();
        AI::POWERBAR_resetHud();
        AI::BALL_get().owner = nullptr;
        level = {0, 0};
        kind = 1;
        static const AI::PowerBarSource source = {
            [](int side) { return level[side]; },        [](int) { return kind; },
            [](const AI::MatchPlayer*) { return 0.3f; }, [] { return 0.5f; },
            [](const float*, int) { return direct; },
        };
        AI::POWERBAR_setSource(&source);
    }
    void TearDown() override {
        AI::POWERBAR_setSource(nullptr);
        AI::BALL_get().owner = nullptr;
        PeopleTest::TearDown();
    }
    static inline std::array<float, 2> level;
    static inline int kind;
    static inline bool direct;
};

TEST_F(HudFeedTest, SeventyRowsAndNoMore) {
    for (int i = 0; i < AI::HUD_INDICATORS; ++i)
        ASSERT_EQ(AI::HUDFEED_addIndicator(man(i % 2, i % 11), 100 + i, 50, float(i)), 1) << i;
    EXPECT_EQ(AI::HUDFEED_addIndicator(nullptr, 23, 50), 0); // the 71st
    EXPECT_EQ(AI::HUDFEED_activeCount(), AI::HUD_INDICATORS);
    // Removing one frees its row for the next.
    EXPECT_EQ(AI::HUDFEED_removeIndicator(man(0, 2), 102), 1);
    EXPECT_EQ(AI::HUDFEED_removeIndicator(man(0, 2), 102), 0);
    EXPECT_EQ(AI::HUDFEED_addIndicator(nullptr, 23, 50, 7.0f), 1);
    EXPECT_TRUE(AI::HUDFEED_hasIndicator(AI::HUD_NO_PERSON, 7.0f));
    // The renderer walks exactly the active rows.
    int seen = 0;
    AI::HUDFEED_rewindIndicators();
    while (AI::HUDFEED_nextIndicator())
        ++seen;
    EXPECT_EQ(seen, AI::HUD_INDICATORS);
    // A player the person lookup does not know gets nothing.
    AI::HUDFEED_reset();
    gMen[1][4].side = -1;
    EXPECT_EQ(AI::HUDFEED_addIndicator(man(1, 4), 0, 1), 0);
}

// Teammate indicators: added for 90 steps on the owner's team-mates, drawn through the 89th
// count-down and gone after the 90th.
TEST_F(HudFeedTest, TeammateIndicatorLastsNinetySteps) {
    AI::BALL_get().owner = man(0, 9);
    AI::HUDFEED_refreshTeammateIndicators();
    EXPECT_EQ(AI::HUDFEED_activeCount(), 10);
    EXPECT_TRUE(AI::HUDFEED_hasIndicator(0 * 11 + 3, 4.0f)); // jersey 4
    AI::HUDFEED_refreshTeammateIndicators();                 // re-added, not doubled
    EXPECT_EQ(AI::HUDFEED_activeCount(), 10);
    AI::BALL_get().owner = nullptr;
    for (int step = 1; step <= 89; ++step)
        AI::HUDFEED_countDown();
    EXPECT_EQ(AI::HUDFEED_activeCount(), 10);
    AI::HUDFEED_countDown();
    EXPECT_EQ(AI::HUDFEED_activeCount(), 0);
}

TEST_F(HudFeedTest, PowerBarShowsWhileRisingThenFades) {
    AI::PowerBar* bar = AI::HUDFEED_getPowerBar(0);
    for (float v : {0.2f, 0.4f, 0.6f}) {
        level[0] = v;
        AI::POWERBAR_updateHud();
        EXPECT_FLOAT_EQ(bar->level, v);
        EXPECT_EQ(bar->opacity, 1.0f);
        EXPECT_EQ(bar->mode, AI::POWERBAR_MODE_PLAIN);
    }
    // Held at 0.6: no longer rising, so it shows 0 and fades out over 100 steps.
    for (int step = 1; step <= 100; ++step) {
        AI::POWERBAR_updateHud();
        if (step < 100) {
            ASSERT_GT(bar->opacity, 0.0f) << step;
        }
    }
    EXPECT_EQ(bar->opacity, 0.0f);
    AI::POWERBAR_updateHud();
    EXPECT_EQ(bar->opacity, 0.0f);
    EXPECT_EQ(AI::HUDFEED_getPowerBar(1)->opacity, 0.0f);
}

TEST_F(HudFeedTest, PowerBarModeByKindAndSetPiece) {
    struct Case {
        int kind;
        int phase;
        int restartSide;
        bool direct;
        int mode;
        float marker;
        float value16;
    } cases[] = {
        {1, AI::PHASE_IN_PLAY, 0, false, AI::POWERBAR_MODE_PLAIN, 0.0f, 0.0f},
        {2, AI::PHASE_IN_PLAY, 0, false, AI::POWERBAR_MODE_SET_PIECE, 0.0f, 0.0f},
        {4, AI::PHASE_IN_PLAY, 0, false, AI::POWERBAR_MODE_WINDOW, 0.125f, 0.25f},
        {4, AI::PHASE_CORNER, 0, false, AI::POWERBAR_MODE_SET_PIECE, 0.0f, 0.0f},
        {4, AI::PHASE_CORNER, 1, false, AI::POWERBAR_MODE_WINDOW, 0.125f, 0.25f},
        {1, AI::PHASE_FREE_KICK, 0, true, AI::POWERBAR_MODE_WINDOW, 0.125f, 0.3f},
        {4, AI::PHASE_FREE_KICK, 0, false, AI::POWERBAR_MODE_SET_PIECE, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AI::POWERBAR_resetHud();
        kind = c.kind;
        direct = c.direct;
        AI::MATCH_state().phase = c.phase;
        AI::MATCH_state().restartSide = c.restartSide;
        level[0] = 0.5f;
        AI::POWERBAR_updateHud();
        const AI::PowerBar* bar = AI::HUDFEED_getPowerBar(0);
        EXPECT_EQ(bar->mode, c.mode) << c.kind << " " << c.phase;
        EXPECT_FLOAT_EQ(bar->markerWidth, c.marker) << c.kind << " " << c.phase;
        EXPECT_FLOAT_EQ(bar->windowHalfWidth, c.value16) << c.kind << " " << c.phase;
    }
}

// The attacking-end highlight of a human side: on below 1680 from the goal line attacked, kept
// to 1824, its opacity moving by 0.015 a step.
TEST_F(HudFeedTest, AttackingEndHighlight) {
    const float hl = AI::FIELD_get().halfLength;
    gHumans[0] = 1;
    AI::MATCH_team(0).direction = AI::END_NEG_Z;
    AI::BALL_get().owner = man(0, 9);
    AI::PowerBar* bar = AI::HUDFEED_getPowerBar(0);
    struct Step {
        float distance;
        int highlight;
        float opacity;
    } steps[] = {
        {1700, 0, 0.0f}, {1600, 1, 0.015f}, {1800, 1, 0.03f}, {1850, 0, 0.015f}, {1750, 0, 0.0f}};
    for (const Step& s : steps) {
        gMen[0][9].position = {0, 0, hl - s.distance};
        AI::POWERBAR_updateHud();
        EXPECT_EQ(bar->highlight, s.highlight) << s.distance;
        EXPECT_EQ(bar->mode, s.highlight ? AI::POWERBAR_MODE_WINDOW : AI::POWERBAR_MODE_NONE);
        EXPECT_NEAR(bar->highlightOpacity, s.opacity, 1e-6f) << s.distance;
    }
}

TEST_F(HudFeedTest, StatsBannerAfterTwoThirdsOfTheFirstPeriod) {
    set("OPTIONS/HALF_LENGTH", 45);
    // The first two thirds: never, however much changes.
    for (int step = 0; step < 4000; ++step) {
        setHalf(0, step * 1800 / 4000);
        if (step % 50 == 0) AI::STATS_recordShotTaken(0, idOf(0, 9), step % 100 == 0);
        AI::HUDFEED_tickStatsBanner(1);
        ASSERT_EQ(AI::HUDFEED_bannerKind(), 0) << step;
    }
    // Later: shots on goal changed, so the banner shows kind 2 for 240 steps.
    setHalf(0, 1800);
    int shownAt = -1;
    for (int step = 0; step < 20000 && shownAt < 0; ++step) {
        AI::HUDFEED_tickStatsBanner(1);
        if (AI::HUDFEED_bannerKind() != 0) shownAt = step;
    }
    ASSERT_GE(shownAt, 0);
    EXPECT_EQ(AI::HUDFEED_bannerKind(), 2);
    EXPECT_TRUE(AI::HUDFEED_hasIndicator(AI::HUD_NO_PERSON, 2.0f));
    for (int step = 1; step <= 240; ++step)
        AI::HUDFEED_tickStatsBanner(1);
    EXPECT_EQ(AI::HUDFEED_bannerKind(), 2);
    AI::HUDFEED_tickStatsBanner(1);
    EXPECT_EQ(AI::HUDFEED_bannerKind(), 0);
    // Practice mode: nothing at all.
    AI::HUDFEED_resetBanner();
    set("PRACTICE_MODE", 1);
    for (int step = 0; step < 20000; ++step)
        AI::HUDFEED_tickStatsBanner(1);
    EXPECT_EQ(AI::HUDFEED_bannerKind(), 0);
}

} // namespace

namespace {

// The per-player indicators, on players of the match's own record (a controller, stamina).
AI::MatchPlayer gPlayers[2][3];
AI::ControllerRecord gPads[2];

class PlayerIndicatorTest : public PeopleTest {
  protected:
    void SetUp() override {
        PeopleTest::SetUp();
        static const AI::MatchPeopleHooks hooks = [] {
            AI::MatchPeopleHooks h = peopleHooks();
            h.sideOf = [](const AI::MatchPlayer* p) { return p->side; };
            h.indexOf = [](const AI::MatchPlayer* p) { return p->rosterIndex; };
            h.idOf = [](const AI::MatchPlayer* p) { return idOf(p->side, p->rosterIndex); };
            return h;
        }();
        AI::MATCH_setPeopleHooks(&hooks);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 3; ++i) {
                gPlayers[side][i] = AI::MatchPlayer{};
                gPlayers[side][i].side = side;
                gPlayers[side][i].rosterIndex = i;
                gPlayers[side][i].stamina = 0.5f + 0.1f * float(i);
                gPlayers[side][i].fitness = 0.9f;
            }
        gPads[0] = gPads[1] = AI::ControllerRecord{};
        gPads[0].slot = 2;
        gPads[1].slot = 5;
        AI::HUDFEED_reset();
    }
    void TearDown() override {
        AI::BALL_get().owner = AI::BALL_get().lastToucher = nullptr;
        PeopleTest::TearDown();
    }
    // The keys (and first value) the player's rows carry after his update.
    static std::string rows(const AI::MatchPlayer* player) {
        AI::HUDFEED_reset();
        AI::HUDFEED_updatePlayerIndicators(player);
        std::string out;
        AI::HUDFEED_rewindIndicators();
        while (const AI::HudIndicator* row = AI::HUDFEED_nextIndicator())
            out += (out.empty() ? "" : " ") + std::to_string(row->key) + ":" +
                   std::to_string(int(row->values[0].f * 100.0f + 0.5f));
        return out;
    }
};

// A controlled player has his marker (3 on or last on the ball, else 2) with his controller and
// stamina, and his panel (0) when he is his side's one human; a side without a human shows the
// panel of its player on the ball only; nobody else has anything.
TEST_F(PlayerIndicatorTest, TheControlledPlayerIsMarkedAndACpuSideShowsItsManOnTheBall) {
    AI::MatchPlayer* human = &gPlayers[0][1];
    human->controller = &gPads[0];
    gHumans[0] = 1;
    AI::BALL_get().owner = &gPlayers[1][2];
    EXPECT_EQ(rows(human), "2:200 0:60") << "controller 2, stamina 0.6";
    AI::BALL_get().lastToucher = human;
    EXPECT_EQ(rows(human), "3:200 0:60");
    EXPECT_EQ(rows(&gPlayers[0][2]), "") << "a team-mate of the human";
    EXPECT_EQ(rows(&gPlayers[1][2]), "0:70") << "the computer's man on the ball";
    EXPECT_EQ(rows(&gPlayers[1][0]), "") << "the computer's man off it";
    // The row names the player's HUD person.
    AI::HUDFEED_updatePlayerIndicators(human);
    AI::HUDFEED_rewindIndicators();
    EXPECT_EQ(AI::HUDFEED_nextIndicator()->slot, 1);
}

// With two humans on a side, a penalty shows only the taker's and the goalkeeper's markers, and
// only the side's focus (on the ball) has the panel.
TEST_F(PlayerIndicatorTest, TwoHumansOnASideShareTheDisplay) {
    gPlayers[0][1].controller = &gPads[0];
    gPlayers[0][2].controller = &gPads[1];
    gHumans[0] = 2;
    AI::BALL_get().owner = &gPlayers[0][2];
    EXPECT_EQ(rows(&gPlayers[0][1]), "2:200");
    EXPECT_EQ(rows(&gPlayers[0][2]), "3:500 0:70");
    AI::MATCH_state().phase = AI::PHASE_PENALTY;
    AI::MATCH_state().restartTaker = &gPlayers[0][2];
    EXPECT_EQ(rows(&gPlayers[0][1]), "");
    EXPECT_EQ(rows(&gPlayers[0][2]), "3:500 0:70");
}

} // namespace
