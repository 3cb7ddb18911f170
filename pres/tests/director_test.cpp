#include "pres/director/director.h"

#include "audio/crowd/crowd_excitement.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/controller_record.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/rules/referee.h"
#include "match/setplay/set_play.h"
#include "pres/camera.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/sequence/game_sequence.h"
#include "pres/sequence/script_library.h"
#include "pres/match_pres_services.h"
#include "pres/control_listener.h"
#include "pres/director/extras.h"
#include "pres/director/pause_flow.h"
#include "pres/director/pres_scripts.h"
#include "career/career_hooks.h"
#include "career/story_match.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/language_services.h"
#include "gamedb/match_context.h"
#include "gamedb/story_record.h"
#include "gamedb/team_sheet.h"
#include "match/match_stats.h"
#include "pres/highlight_marker.h"
#include "pres/replay.h"
#include "system/input_system.h"
#include "teamai/substitutions.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "tools/lib/intensity_writer.h"
#include "platform/input.h"
#include "port/input/input_device.h"
#include "system/controller_config.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "system/input_record.h"
#include "teamai/human/controller.h"
#include "teamai/human/user_actions.h"
#include "tools/lib/controller_config_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace director_test {

std::vector<int> gFired;
std::vector<PRES::MenuPayload> gPauses;
void recordEvent(int id, const void*) {
    gFired.push_back(id);
}
void recordPause(int, const void* payload) {
    PRES::MenuPayload p{};
    if (payload) std::memcpy(&p, payload, sizeof p);
    gPauses.push_back(p);
}
int countFired(int id) {
    int n = 0;
    for (int e : gFired)
        n += e == id;
    return n;
}

// A highlight store and replay director in memory: each replay runs a fixed number of steps.
struct DirectorDouble {
    std::vector<PRES::HighlightInfo> highlights;
    int starts = 0, stepsLeft = 0, recorded = 0;
};
DirectorDouble gReplay;

const PRES::ReplayServices kReplayDouble = {
    .recordedFrames = [] { return gReplay.recorded; },
    .isRecording = [] { return false; },
    .isPlaying = [] { return gReplay.stepsLeft > 0; },
    .setPaused = [](int) {},
    .reset = [] {},
    .storeHighlight =
        [](int, int rating, int kind, int, int, int) {
            gReplay.highlights.push_back({rating, kind, 0, 0});
        },
    .highlightCount = [] { return int(gReplay.highlights.size()); },
    .highlightInfo =
        [](int i, PRES::HighlightInfo* out) {
            if (i < 0 || i >= int(gReplay.highlights.size())) return false;
            *out = gReplay.highlights[size_t(i)];
            return true;
        },
    .findHighlight = [](int, int) { return -1; },
    .gatherHighlights = [](int) {},
    .playHighlight = [](int) {},
    .highlightLoaded = [] { return true; },
    .addHighlightPlay = [](int) {},
    .directorPrepare = [](int) {},
    .directorStart =
        [] {
            ++gReplay.starts;
            gReplay.stepsLeft = 3;
        },
    .directorStep = [] { return --gReplay.stepsLeft <= 0 ? 1 : 0; },
    .directorStop = [] {},
    .directorKey = [] { return -1; },
    .directorSpeed16 = [] { return 0x8000; },
};

// A fresh presentation on an empty bus, the match in play in a normal match.
class Director : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        CAMERA_destroy();
        CAMERA_create();
        INPUTSYS_reset();
        PRES::resetDirectorForTests();
        ASSERT_TRUE(PRES_init());
        PRES::setReplayServices(nullptr);
        gReplay = DirectorDouble{};
        gFired.clear();
        gPauses.clear();
        AI::REF_registerListeners(); // no release left over
        for (int id : {147, 151, 183, 196})
            MatchEventBus::Subscribe(id, 0, &recordEvent);
        MatchEventBus::Subscribe(184, 20, &recordPause);
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    }
    void TearDown() override {
        PRES::setReplayServices(nullptr);
        MatchEventBus::Clear();
        INPUTSYS_reset();
        AI::MATCH_resetState();
    }
    // Updates until channel 0 is idle; the number of updates (or -1 past the limit).
    int runUntilIdle(int limit = 2000) {
        for (int i = 1; i <= limit; ++i) {
            PRES_update();
            if (!PRES_isScriptRunning()) return i;
        }
        return -1;
    }
};

TEST(PresentationScripts, TableIsContiguousAndEveryStepKindIsKnown) {
    int next = 0;
    for (int s = 0; s < PRES::kScriptCount; ++s) {
        EXPECT_EQ(PRES::kScripts[s].first, next) << "script " << s;
        EXPECT_GT(PRES::kScripts[s].count, 0) << "script " << s;
        next += PRES::kScripts[s].count;
    }
    EXPECT_EQ(next, PRES::kStepCount);
    for (const PRES::Step& step : PRES::kSteps)
        EXPECT_LT(step.kind, PRES::STEP_KIND_COUNT);
    // Script 39: WAIT 75; SCREEN_TRANSITION 4; CAMERA_EVENT 29; RELEASE_RESTART.
    const PRES::ScriptIndex s39 = PRES::kScripts[39];
    ASSERT_EQ(s39.count, 4);
    const PRES::Step* st = &PRES::kSteps[s39.first];
    EXPECT_EQ(st[0].kind, PRES::STEP_WAIT);
    EXPECT_EQ(st[0].a, 75);
    EXPECT_EQ(st[2].kind, PRES::STEP_CAMERA_EVENT);
    EXPECT_EQ(st[2].a, 29);
    EXPECT_EQ(st[3].kind, PRES::STEP_RELEASE_RESTART);
}

TEST_F(Director, QueueDropsTheEleventhAndRunsScriptsInTurn) {
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(PRES_queueScript(72), i + 1);
    EXPECT_EQ(PRES_queueScript(33), 0) << "the 11th is dropped";
    // Every RELEASE_RESTART completes at once: all ten run in the same tick.
    PRES_update();
    EXPECT_FALSE(PRES_isScriptRunning());
    EXPECT_EQ(AI::RESTART_pendingReleases(), 10);
    // The ring wraps: after the head moved, ten more fit again.
    for (int i = 0; i < 10; ++i)
        EXPECT_GT(PRES_queueScript(2, 1), 0);
    EXPECT_EQ(PRES_queueScript(2, 1), 0);
    EXPECT_EQ(PRES_queueScript(2, 2), 0) << "no third channel";
}

TEST_F(Director, WaitCompletesOnItsTwentySeventhCallOrAtOnceOnSkip) {
    // Script 73 is WAIT 75 alone; a WAIT 25 is its first step in script 9.
    int32_t ticks = 0, state = 0;
    const PRES::Step wait25{PRES::STEP_WAIT, 1, 25, 0};
    int calls = 0;
    for (; calls < 100; ++calls) {
        const int done = PRES::runStep(wait25, PRES::StepContext{ticks, state}, 0);
        ++ticks;
        if (done) break;
    }
    EXPECT_EQ(calls + 1, 27);
    ticks = state = 0;
    EXPECT_EQ(PRES::runStep(wait25, PRES::StepContext{ticks, state}, 1), 1);

    // Through the director, script 9 (WAIT 25; STORE_HIGHLIGHT) ends on the 27th update.
    PRES::setReplayServices(&kReplayDouble);
    PRES::setPendingHighlight(120, 20, 3, 1, 0, 4);
    PRES_queueScript(9);
    EXPECT_EQ(runUntilIdle(), 27);
    ASSERT_EQ(gReplay.highlights.size(), 1u);
    EXPECT_EQ(gReplay.highlights[0].kind, 3);
    EXPECT_EQ(PRES::controlState().highlight.kind, -1) << "the pending highlight is spent";
}

TEST_F(Director, InterruptWithinFiftyTicksOfAStepIsIgnored) {
    PRES_queueScript(72);
    PRES_update(); // the release completes: the quiet count starts again
    MatchEventBus::Fire(16);
    EXPECT_TRUE(gPauses.empty());
    for (int i = 0; i < 49; ++i)
        PRES_update();
    MatchEventBus::Fire(16);
    EXPECT_TRUE(gPauses.empty()) << "49 ticks after";
    PRES_update();
    MatchEventBus::Fire(16);
    ASSERT_EQ(gPauses.size(), 1u) << "50 ticks after";
    EXPECT_EQ(PRES_isPaused(), 1);
}

TEST_F(Director, GoalScriptsByMatchKind) {
    const struct {
        int practiceMode;
        uint8_t ownGoal;
        int script;
    } cases[] = {{0, 0, 40}, {0, 1, 41}, {3, 0, 39}, {12, 1, 39}};
    for (const auto& c : cases) {
        PRES_clearQueues();
        AI::MATCH_state().practiceMode = c.practiceMode;
        uint8_t payload[24] = {};
        payload[12] = 1;
        payload[13] = c.ownGoal;
        MatchEventBus::Fire(40, payload, sizeof payload);
        EXPECT_EQ(PRES_getHeadScript(0), c.script) << c.practiceMode << " " << int(c.ownGoal);
        EXPECT_EQ(PRES::controlState().channels[0].queued, 1) << "one script only";
    }
    // Script 39 ends by releasing the restart.
    EXPECT_GT(runUntilIdle(), 75);
    EXPECT_EQ(AI::RESTART_pendingReleases(), 1);
}

TEST_F(Director, SequenceWithoutALibraryEntryCompletesAtOnce) {
    int32_t ticks = 0, state = 0;
    const PRES::Step seq{PRES::STEP_SEQUENCE, 0, 5, 0};
    EXPECT_EQ(PRES::runStep(seq, PRES::StepContext{ticks, state}, 0), 1);
    EXPECT_EQ(countFired(151), 1) << "the failed choice is announced";
    // Match start: script 60 runs straight through to the restart's release.
    int32_t start[2] = {0, 1};
    MatchEventBus::Fire(30, start, sizeof start);
    EXPECT_EQ(runUntilIdle(), 1);
    EXPECT_EQ(AI::RESTART_pendingReleases(), 1);
}

TEST_F(Director, HighlightsShowPlaysOneHighlightOnceAndSeveralTwice) {
    PRES::setReplayServices(&kReplayDouble);
    const struct {
        std::vector<int> ratings;
        int starts;
    } cases[] = {{{20}, 1}, {{20, 15, 30}, 4}, {{15}, 0}, {{}, 0}};
    for (const auto& c : cases) {
        gReplay = DirectorDouble{};
        for (int r : c.ratings)
            gReplay.highlights.push_back({r, 7, 0, 0});
        gFired.clear();
        PRES_queueScript(76); // WAIT 20; HIGHLIGHTS_SHOW*
        ASSERT_GT(runUntilIdle(), 0);
        EXPECT_EQ(gReplay.starts, c.starts) << c.ratings.size();
        EXPECT_EQ(PRES_isHighlightsShow(), 0);
        EXPECT_EQ(countFired(183), c.starts ? 2 : 1) << "on, then off";
    }
}

TEST_F(Director, OnlinePauseBudgetRefusalTextAndAutoResume) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("FORCE_ONLINE_BE_MODE", 1);
    INPUTSYS_assignController(0, 0, 0);
    // Side 0 (this machine) has the ball: its three pauses are granted.
    AI::BallWorldHooks hooks = AI::BALL_hooks(), saved = hooks;
    hooks.teamOf = [](const AI::MatchPlayer*) { return 0; };
    AI::BALL_setWorldHooks(&hooks);
    static int owner = 0;
    AI::BALL_get().owner = reinterpret_cast<AI::MatchPlayer*>(&owner);
    auto requestPause = [] {
        InputPadRecord records[kInputFrameRecords] = {};
        records[0].request = 1;
        records[0].controllers[0].state = INPUTSTATE_PRESENT | INPUTSTATE_START;
        std::vector<uint8_t> bytes(kInputFrameBytes);
        for (int m = 0; m < kInputFrameRecords; ++m)
            INPUTREC_encode(records[m], bytes.data() + kInputRecordBytes * m);
        INPUTSYS_acceptFrame(bytes.data(), bytes.size(), false);
        PRES::controlState().quietCounter = 100;
        MatchEventBus::Fire(16);
    };
    for (int i = 0; i < 3; ++i) {
        requestPause();
        ASSERT_EQ(gPauses.size(), size_t(i + 1));
        EXPECT_EQ(PRES_getPauseSecondsLeft(), 25) << "1500 ticks at 60 a second";
        // Nobody resumes: the countdown does after 1500 ticks.
        int ticks = 0;
        while (PRES_isPaused() && ticks < 3000) {
            PRES_update();
            ++ticks;
        }
        EXPECT_EQ(ticks, 1501);
    }
    EXPECT_EQ(PRES_getLocalPausesLeft(), 0);
    requestPause();
    EXPECT_EQ(gPauses.size(), 3u) << "the fourth is refused";
    PRES_update();
    ASSERT_NE(PRES::pauseMessage(), nullptr);
    const std::u16string shown(PRES::pauseMessage());
    EXPECT_NE(shown.find(u"1370"), std::u16string::npos) << "text 1370";
    for (int i = 0; i < 178; ++i)
        PRES_update();
    EXPECT_NE(PRES::pauseMessage(), nullptr) << "179 ticks after the refusal";
    PRES_update();
    EXPECT_EQ(PRES::pauseMessage(), nullptr);
    AI::BALL_get().owner = nullptr;
    AI::BALL_setWorldHooks(&saved);
}

// The intensity table from a text made by the data set's writer.
void loadIntensityFixture(int rowValueBase) {
    Tools::IntensityTable t{};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 9; ++c)
            t.value[r][c] = (rowValueBase + r) % 10;
    std::string text, error;
    ASSERT_TRUE(Tools::writeIntensityText(t, &text, &error)) << error;
    EXPECT_EQ(PRES::parseIntensityTable(text.data(), text.size()), 63);
}

TEST_F(Director, IntensityBlendsPeriodsAndClampsTheScore) {
    loadIntensityFixture(0); // row r holds r in every column
    AI::MatchState& m = AI::MATCH_state();
    const struct {
        int seconds;
        int goals0, goals1;
        float expect;
    } cases[] = {
        {900, 0, 0, 1.0f},                 // period 0 at g = 900: all of row 1
        {901, 0, 0, 1.0f + 1.0f / 900.0f}, // row 1 blended by 1/900 towards row 2
        {450, 0, 0, 0.5f},
        {9000, 0, 0, 4.0f}, // past 5400 s, clamped to 4
    };
    for (const auto& c : cases) {
        m.gameSeconds = c.seconds;
        m.periodSeconds = 0;
        m.goals[0] = c.goals0;
        m.goals[1] = c.goals1;
        EXPECT_NEAR(PRES::Choreo::GetIntensity(0), c.expect, 1e-5f) << c.seconds;
    }
    // A five-goal lead reads the +4 column, a five-goal deficit the -4 one.
    Tools::IntensityTable t{};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 9; ++c)
            t.value[r][c] = c == 8 ? 3 : (c == 0 ? 1 : 0);
    std::string text, error;
    ASSERT_TRUE(Tools::writeIntensityText(t, &text, &error));
    PRES::parseIntensityTable(text.data(), text.size());
    m.gameSeconds = 100;
    m.goals[0] = 5;
    m.goals[1] = 0;
    EXPECT_FLOAT_EQ(PRES::Choreo::GetIntensity(0), 3.0f);
    EXPECT_FLOAT_EQ(PRES::Choreo::GetIntensity(1), 1.0f);
    EXPECT_EQ(PRES::Choreo::GetAverageIntensity(), 2);
}

TEST(PresentationIntensity, ShortOrNoisyFilesStopAtTheirEnd) {
    const std::string shortText = "1 2 3\nx9";
    EXPECT_EQ(PRES::parseIntensityTable(shortText.data(), shortText.size()), 4);
    EXPECT_EQ(PRES::intensityTableValue(0, 0), 1);
    EXPECT_EQ(PRES::intensityTableValue(3, 0), 9);
    EXPECT_EQ(PRES::intensityTableValue(4, 0), 0) << "the rest stays 0";
    EXPECT_EQ(PRES::intensityTableValue(0, 1), 0);
    EXPECT_EQ(PRES::parseIntensityTable(nullptr, 0), 0);
    // The source the data set is made from: 7 lines of 9 numbers.
    Tools::IntensityTable t{};
    std::string error;
    EXPECT_FALSE(Tools::parseIntensitySource("1 2 3\n", &t, &error));
    EXPECT_FALSE(error.empty());
    t.value[2][3] = 10;
    std::string text;
    EXPECT_FALSE(Tools::writeIntensityText(t, &text, &error)) << "not a digit";
}

TEST_F(Director, IntensityStateAnnouncesOnlyRealChanges) {
    AI::MatchState& m = AI::MATCH_state();
    m.gameSeconds = 100;
    // Mean intensity follows the table's value for a level score (column 4) in period 0.
    auto setMean = [](int tenths) {
        std::string text;
        for (int c = 0; c < 9; ++c)
            for (int r = 0; r < 7; ++r)
                text += char('0' + (c == 4 ? tenths / 10 : 0));
        PRES::parseIntensityTable(text.data(), text.size());
    };
    setMean(20);
    PRES_updateIntensityState(); // from the start (-1) to calm
    EXPECT_EQ(countFired(147), 1);
    EXPECT_EQ(PRES::directorState().intensityState, 1);
    setMean(30);
    PRES_updateIntensityState();
    EXPECT_EQ(PRES::directorState().intensityState, 0);
    EXPECT_EQ(countFired(147), 2);
    // A mean between 2.9 and 3.0 keeps the state: a blend in period 1 from 3 towards 2.
    std::string text;
    for (int c = 0; c < 9; ++c)
        for (int r = 0; r < 7; ++r)
            text += char('0' + (c == 4 ? (r <= 1 ? 3 : 2) : 0));
    PRES::parseIntensityTable(text.data(), text.size());
    m.gameSeconds = 901 + 45; // 3 - 46/900: about 2.95
    PRES_updateIntensityState();
    EXPECT_EQ(countFired(147), 2);
    m.gameSeconds = 901 + 200; // about 2.78: calm
    PRES_updateIntensityState();
    EXPECT_EQ(countFired(147), 3);
}

TEST_F(Director, BannersOfTypesEightAndElevenShowNothing) {
    EXPECT_EQ(PRES_showBanner(8, 100, 0, 0), 0);
    EXPECT_EQ(PRES_showBanner(11, 100, 0, 0), 0);
    EXPECT_EQ(countFired(196), 0);
    EXPECT_EQ(PRES_showBanner(14, 100, 0, 0), 1);
    EXPECT_EQ(countFired(196), 1);
    EXPECT_EQ(PRES::bannerTexts().values[0], 200) << "a banner's total is twice its ticks";
}

// Two small teams on the sheet: ids 100+slot for the home side, 200+slot for the away side.
void fillDirectorSheet() {
    TeamSheet* sheet = TEAMSHEET_get();
    ASSERT_NE(sheet, nullptr);
    static const char* kNames[2] = {"Reds", "Blues"};
    for (int side = 0; side < 2; ++side) {
        TeamSheetTeam& t = sheet->teams[side];
        t.reset();
        t.name = kNames[side];
        for (int slot = 0; slot < 3; ++slot) {
            char name[16];
            std::snprintf(name, sizeof name, "%s %d", kNames[side], slot);
            t.players[slot].playerId = (side + 1) * 100 + slot;
            t.players[slot].fullName = name;
        }
    }
}

std::string langText(int id) {
    return LANG_getManager()->getText(id).c_str();
}

struct BannerCase {
    const char* what;
    int type;
    void (*setUp)();
    int shown;
    std::string title, line1, line2;
};

TEST_F(Director, BannersCarryTheMatchTexts) {
    fillDirectorSheet();
    const BannerCase cases[] = {
        {"teams of a friendly", 3, [] { TEAMSHEET_get()->nonTournament = 1; }, 1, langText(2134),
         "Reds", "Blues"},
        {"no goal yet: no scorer banner", 6, [] {}, 0, "", "", ""},
        {"scorer", 6, [] { AI::STATS_recordGoal(1, 201, false, false, 12); }, 1, langText(1655),
         "Blues 1", ""},
        {"an own goal is not his", 6, [] { AI::STATS_recordGoal(0, 102, true, false, 20); }, 0, "",
         "", ""},
        {"sending off", 7, [] { AI::STATS_recordBooking(0, 101, true, 30, false); }, 1,
         langText(2143), "Reds 1", langText(2144)},
        {"booking", 7, [] { AI::STATS_recordBooking(1, 200, false, 31, false); }, 1, langText(2142),
         "Blues 0", ""},
        {"no change made: no substitution banner", 12, [] {}, 0, "", "", ""},
        {"substitution", 12, [] { AI::STATS_logSubstitution(1, 202, 201); }, 1, "Blues",
         "> Blues 1", "< Blues 2"},
        {"match time", 14, [] { AI::MATCH_state().gameSeconds = 2700 + 125; }, 1, langText(5311),
         "47 min", ""},
    };
    AI::STATS_reset();
    for (const BannerCase& c : cases) {
        c.setUp();
        gFired.clear();
        EXPECT_EQ(PRES_showBanner(c.type, 100, 0, 0), c.shown) << c.what;
        EXPECT_EQ(countFired(196), c.shown) << c.what;
        if (!c.shown) continue;
        const PRES::BannerTexts& b = PRES::bannerTexts();
        EXPECT_EQ(std::string(b.texts[0].c_str()), c.title) << c.what;
        EXPECT_EQ(std::string(b.texts[1].c_str()), c.line1) << c.what;
        EXPECT_EQ(std::string(b.texts[2].c_str()), c.line2) << c.what;
    }
}

TEST_F(Director, DeferredSubstitutionBannersAnnounceEachChangeInTurn) {
    fillDirectorSheet();
    AI::STATS_reset();
    AI::STATS_logSubstitution(0, 100, 101);
    AI::STATS_logSubstitution(1, 200, 202);
    PRES::DirectorState& d = PRES::directorState();
    d.pendingBanners = 2;
    d.bannerChangeIndex = 2;
    ASSERT_EQ(PRES_showBanner(12, 100, 0, 0), 1);
    EXPECT_STREQ(PRES::bannerTexts().texts[1].c_str(), "> Reds 1");
    d.pendingBanners = 1;
    ASSERT_EQ(PRES_showBanner(12, 100, 0, 0), 1);
    EXPECT_STREQ(PRES::bannerTexts().texts[1].c_str(), "> Blues 2");
}

TEST_F(Director, AChangeForTheSequenceWaitsForItsStepInOrder) {
    // The engine's record carries the sequence flag after the three ids.
    AI::SubsShowPayload first{0, 100, 101, 1}, second{1, 200, 202, 1};
    MatchEventBus::Fire(AI::EV_SUBS_SHOW, &first);
    MatchEventBus::Fire(AI::EV_SUBS_SHOW, &second);
    EXPECT_EQ(PRES_getHeadScript(0), 0) << "the substitution sequence";
    int side = -1, leaving = 0, entering = 0;
    ASSERT_TRUE(PRES::takeSequenceChange(&side, &leaving, &entering));
    EXPECT_EQ(side, 0);
    EXPECT_EQ(leaving, 100);
    EXPECT_EQ(entering, 101);
    ASSERT_TRUE(PRES::takeSequenceChange(&side, &leaving, &entering));
    EXPECT_EQ(entering, 202);
    EXPECT_FALSE(PRES::takeSequenceChange(&side, &leaving, &entering));
}

PRES::MarkerEntry directorMarkerEntry(int side, uint32_t kinds, int tick) {
    PRES::MarkerEntry e{};
    e.kinds = kinds;
    e.score = 1000;
    e.tick = tick;
    e.side = side;
    e.next = e.previous = -1;
    return e;
}

TEST_F(Director, AShotOutcomeReadsTheDefendingSidesLastHappenings) {
    for (int id : {34, 35})
        MatchEventBus::Subscribe(id, 0, &recordEvent);
    struct Case {
        const char* what;
        uint32_t earlierKinds;
        int gap;
        int expected;
    } const cases[] = {
        {"a shot just after a marked happening", 0x4, 50, 34},
        {"too long after it", 0x4, 130, 35},
        {"after a happening of another kind", 0x100, 50, 35},
    };
    for (const Case& c : cases) {
        AI::MATCH_state().restartSide = 0; // side 1 defended
        PRES::MARKER_get().Reset();
        const int at = REPLAY_getLastTick() + 100;
        PRES::MARKER_get().Add(directorMarkerEntry(1, c.earlierKinds, at));
        PRES::MARKER_get().Add(directorMarkerEntry(1, 0x4, at + c.gap));
        gFired.clear();
        MatchEventBus::Fire(43);
        EXPECT_EQ(countFired(34) + countFired(35), 1) << c.what;
        EXPECT_EQ(countFired(c.expected), 1) << c.what;
    }
}

TEST_F(Director, AGoalsHighlightReachesBackToTheMove) {
    AI::MatchState& m = AI::MATCH_state();
    m.goals[0] = 1; // the goal just scored by side 0
    PRES::MARKER_get().Reset();
    uint8_t payload[24] = {};
    payload[12] = 1; // side 1 conceded
    MatchEventBus::Fire(40, payload, sizeof payload);
    EXPECT_EQ(PRES::controlState().highlight.length, 180) << "nothing marked: the longest";
    EXPECT_EQ(PRES::controlState().highlight.importance, PRES::PRES_getGoalRating(0, 0));
    // The scoring side's move began at the marker's clock; the other side's earlier tackle is
    // not part of it.
    const int now = REPLAY_getLastTick();
    PRES::MARKER_get().Add(directorMarkerEntry(1, 0x4, now - 10 > 0 ? now - 10 : 0));
    PRES::MARKER_get().Add(directorMarkerEntry(0, 0x4, now));
    MatchEventBus::Fire(40, payload, sizeof payload);
    EXPECT_EQ(PRES::controlState().highlight.length, 60) << "from the move's start, plus 60";
}

// An own goal's scorer plays for the side that concedes: the highlight is side 0's when a
// player of side 1 puts the ball into his own net, as when side 0's player scores.
TEST_F(Director, AnOwnGoalIsTheHighlightOfTheSideItCounts) {
    AI::MatchState& m = AI::MATCH_state();
    m.goals[0] = 2;
    m.goals[1] = 0;
    for (const bool own : {false, true}) {
        uint8_t payload[24] = {};
        payload[12] = own ? 0 : 1; // the scorer's side is side 0
        payload[13] = own ? 1 : 0;
        MatchEventBus::Fire(40, payload, sizeof payload);
        EXPECT_EQ(PRES::controlState().highlight.side, 0) << (own ? "own goal" : "goal");
        EXPECT_EQ(PRES::controlState().highlight.importance, PRES::PRES_getGoalRating(0, 0));
    }
    m.goals[0] = 0;
}

std::vector<CommentaryCuePayload> gCues;
void recordCue(int, const void* payload) {
    CommentaryCuePayload c{};
    if (payload) std::memcpy(&c, payload, sizeof c);
    gCues.push_back(c);
}

// A goal is worth a commentary cue when the payload marks it, or when it is the first of a
// scorer whose team-sheet slot carries the flag byte (his own goals count against it); in the
// period where a goal ends the match the quick end script plays instead of the celebration.
TEST_F(Director, FlaggedFirstGoalsGetTheirCueAndGoldenGoalsTheQuickEnd) {
    fillDirectorSheet();
    const struct {
        const char* what;
        bool flagged;
        int earlierGoals, earlierOwnGoals;
        uint8_t special;
        int periodKind;
        int script;
        bool cue;
    } cases[] = {
        {"plain scorer", false, 0, 0, 0, 0, 40, false},
        {"flagged scorer's first goal", true, 0, 0, 0, 0, 40, true},
        {"flagged scorer's second goal", true, 1, 0, 0, 0, 40, false},
        {"flagged, after his own goal", true, 0, 1, 0, 0, 40, false},
        {"flagged, second goal after an own goal", true, 1, 1, 0, 0, 40, true},
        {"special goal of a plain scorer", false, 3, 0, 1, 0, 40, true},
        {"flagged first goal, golden goal", true, 0, 0, 0, 3, 42, false},
        {"special goal, golden goal", false, 0, 0, 1, 3, 42, false},
        {"plain goal, golden goal", false, 0, 0, 0, 3, 40, false},
        {"flagged first goal in a shoot-out kind", true, 0, 0, 0, 4, 40, true},
    };
    MatchEventBus::Subscribe(180, 12, &recordCue);
    for (const auto& c : cases) {
        PRES_clearQueues();
        gCues.clear();
        AI::STATS_reset();
        AI::MATCH_state().periodKind = c.periodKind;
        TeamSheetPlayer& scorer = TEAMSHEET_get()->teams[0].players[1];
        scorer.starHeadDisabled = c.flagged ? 1 : 0;
        for (int i = 0; i < c.earlierGoals; ++i)
            AI::STATS_recordGoal(0, 101, false, false, 10);
        for (int i = 0; i < c.earlierOwnGoals; ++i)
            AI::STATS_recordGoal(0, 101, true, false, 11);
        AI::STATS_recordGoal(0, 101, false, false, 20); // the goal being announced
        uint8_t payload[24] = {};
        const int32_t handle = 7, id = 101;
        std::memcpy(payload + 4, &handle, 4);
        std::memcpy(payload + 8, &id, 4);
        payload[12] = 1; // scored by side 0
        payload[20] = c.special;
        MatchEventBus::Fire(40, payload, sizeof payload);
        EXPECT_EQ(PRES_getHeadScript(0), c.script) << c.what;
        EXPECT_EQ(PRES::controlState().channels[0].queued, 1) << c.what;
        ASSERT_EQ(gCues.size(), c.cue ? 1u : 0u) << c.what;
        if (c.cue) {
            EXPECT_GE(gCues[0].cueId, 23) << c.what;
            EXPECT_LE(gCues[0].cueId, 25) << c.what;
            EXPECT_EQ(gCues[0].object, handle) << c.what << ": the cue names the scorer";
        }
    }
    // A scorer the sheet does not know is nobody's first goal.
    PRES_clearQueues();
    gCues.clear();
    AI::MATCH_state().periodKind = 0;
    uint8_t unknown[24] = {};
    const int32_t stranger = 999;
    std::memcpy(unknown + 8, &stranger, 4);
    unknown[12] = 1;
    MatchEventBus::Fire(40, unknown, sizeof unknown);
    EXPECT_EQ(PRES_getHeadScript(0), 40);
    EXPECT_TRUE(gCues.empty());
    AI::STATS_reset();
    TEAMSHEET_get()->teams[0].players[1].starHeadDisabled = 0;
}

// The star close-up (focus kind 6) is announced with the commentary cue for a star with the
// team-sheet flag (32) or without it (31); the other close-ups keep their own events.
TEST_F(Director, TheStarCloseUpsCueFollowsTheStarsSheetFlag) {
    fillDirectorSheet();
    const struct {
        const char* what;
        int kind;
        int starTeam, starSlot;
        bool flagged;
        int cue; // -1 none
    } cases[] = {
        {"flagged star of side 1", 6, 1, 2, true, 32},
        {"plain star of side 1", 6, 1, 2, false, 31},
        {"flagged star of side 0", 6, 0, 0, true, 32},
        {"manager close-up: no cue", 2, 1, 2, true, -1},
    };
    MatchEventBus::Subscribe(180, 12, &recordCue);
    for (const auto& c : cases) {
        gCues.clear();
        EXCITE_reset();
        EXCITE_get().ratings[c.starTeam][c.starSlot].first = 50;
        for (int side = 0; side < 2; ++side)
            for (auto& p : TEAMSHEET_get()->teams[side].players)
                p.starHeadDisabled = 0;
        TEAMSHEET_get()->teams[c.starTeam].players[c.starSlot].starHeadDisabled =
            c.flagged ? 1 : 0;
        // The kick-off wait is over: the step points the camera on its next call.
        int32_t ticks = 0, state = 1;
        const PRES::Step focus{PRES::STEP_FOCUS_CAMERA, 1, c.kind, 75};
        PRES::runStep(focus, PRES::StepContext{ticks, state}, 0);
        ASSERT_EQ(CAMERA_getLastEvent(), 25) << c.what << ": the camera took the close-up";
        if (c.cue < 0) {
            EXPECT_TRUE(gCues.empty()) << c.what;
        } else {
            ASSERT_EQ(gCues.size(), 1u) << c.what;
            EXPECT_EQ(gCues[0].cueId, c.cue) << c.what;
        }
    }
    EXCITE_reset();
}

TEST_F(Director, HalfTimeMenuGoesToEachOnlineSideInTurn) {
    SettingsDatabase::Instance().SetInt("IS_ONLINE_FLOW", 1);
    INPUTSYS_assignController(0, 0, 0);
    INPUTSYS_assignController(2, 1, 0);
    PRES_pauseMenu(1);
    ASSERT_EQ(gPauses.size(), 1u);
    EXPECT_EQ(gPauses[0].reason, 1);
    EXPECT_EQ(gPauses[0].side, 0);
    EXPECT_EQ(PRES_isPaused(), 1);
    PRES::MenuPayload closed{};
    closed.reason = 1;
    MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED, &closed);
    ASSERT_EQ(gPauses.size(), 2u) << "side 1's machine has the menu next";
    EXPECT_EQ(gPauses[1].side, 1);
    EXPECT_EQ(PRES_isPaused(), 1) << "play waits for side 1";
    MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED, &closed);
    EXPECT_EQ(gPauses.size(), 2u);
    EXPECT_EQ(PRES_isPaused(), 0);
}

// The scripts queued on channel 0, head first.
std::vector<int> directorQueuedScripts() {
    const PRES::ScriptChannel& ch = PRES::controlState().channels[0];
    std::vector<int> out;
    for (int i = 0; i < ch.queued; ++i)
        out.push_back(ch.queue[(ch.head + i) % 10]);
    return out;
}

// Both sides with their players, as far as the forfeit test sees: no forfeit recorded and no
// people's queries left installed; restored afterwards.
struct DirectorFullSides {
    AI::MatchPeopleHooks saved = AI::MATCH_peopleHooks();
    DirectorFullSides() {
        AI::STATS_reset();
        AI::MATCH_setPeopleHooks(nullptr);
    }
    ~DirectorFullSides() { AI::MATCH_setPeopleHooks(&saved); }
};

TEST_F(Director, FoulScriptsFollowTheCardAndTheMark) {
    // A spot inside a set-play zone, in the half of the goal side 0 attacks, and its mirror in
    // side 0's own half. Nobody has forfeited (an earlier test may have left a side so, or the
    // people's queries of a match that count too few players on the pitch).
    const DirectorFullSides fullSides;
    AI::SETPLAY_reset();
    const float goalSign = AI::TEAM_ownGoalZ(AI::MATCH_team(1)) > 0.0f ? 1.0f : -1.0f;
    Vector3 attacking{}, own{};
    bool found = false;
    for (float x = 0.0f; x < 3000.0f && !found; x += 40.0f)
        for (float z = 0.0f; z < 6000.0f && !found; z += 40.0f) {
            const float p[3] = {x, 0.0f, z};
            if (AI::SETPLAY_isInZone(p)) {
                attacking = {x, 0.0f, goalSign * z};
                own = {x, 0.0f, -goalSign * z};
                found = true;
            }
        }
    ASSERT_TRUE(found);
    struct Case {
        const char* name;
        int card, kind, restartKind;
        uint8_t engineZone;
        bool attackingHalf;
        std::vector<int> scripts;
    } const cases[] = {
        {"a booking", 1, 0, AI::RESTART_FREE_KICK, 0, true, {43, 72, 33}},
        {"a plain foul", 0, 0, AI::RESTART_FREE_KICK, 0, true, {44, 72, 33}},
        {"a marked decision", 0, 5, AI::RESTART_FREE_KICK, 0, true, {48, 72, 33}},
        // In a zone the set-play menu's script takes the free kick on its own.
        {"a booking in zone", 1, 0, AI::RESTART_FREE_KICK, 1, true, {45}},
        {"a plain foul in zone", 0, 0, AI::RESTART_FREE_KICK, 1, true, {50}},
        {"a marked decision in zone", 0, 5, AI::RESTART_FREE_KICK, 1, true, {49}},
        {"in zone in the taker's own half", 0, 0, AI::RESTART_FREE_KICK, 1, false, {44, 72, 33}},
        {"a penalty", 0, 0, AI::RESTART_PENALTY, 1, true, {44, 72, 33}},
    };
    for (const Case& c : cases) {
        PRES_clearQueues();
        AI::RefereeDecision& dec = AI::REF_decision();
        dec = AI::RefereeDecision{};
        dec.card = c.card;
        dec.kind = c.kind;
        dec.position = c.attackingHalf ? attacking : own;
        AI::REF_state().freeKickInZone = c.engineZone;
        AI::MATCH_state().restartSide = 0;
        AI::MATCH_state().restartKind = c.restartKind;
        MatchEventBus::Fire(159);
        EXPECT_EQ(directorQueuedScripts(), c.scripts) << c.name;
    }
    AI::REF_state().freeKickInZone = 0;
}

// Side 0 awarded a free kick in a set-play zone near side 1's goal, the taker its only player;
// false when no spot of a zone was found.
bool directorZoneFreeKick(AI::MatchPlayer* taker, float spot[3]) {
    AI::SETPLAY_reset();
    AI::TeamRecord& team = AI::MATCH_team(0);
    team.count = 1;
    team.players[0] = taker;
    spot[0] = spot[1] = spot[2] = 0.0f;
    for (float z = 0.0f; z < 6000.0f && !AI::SETPLAY_isInZone(spot); z += 40.0f)
        spot[2] = AI::TEAM_ownGoalZ(AI::MATCH_team(1)) > 0.0f ? z : -z;
    if (!AI::SETPLAY_isInZone(spot)) return false;
    AI::REF_decision() = AI::RefereeDecision{};
    AI::REF_decision().position = {spot[0], spot[1], spot[2]};
    AI::REF_state().freeKickInZone = 1;
    AI::MATCH_state().restartSide = 0;
    AI::MATCH_state().restartKind = AI::RESTART_FREE_KICK;
    return true;
}

void directorEndZoneFreeKick() {
    AI::MATCH_team(0).count = 0;
    AI::MATCH_team(0).players[0] = nullptr;
    AI::REF_state().freeKickInZone = 0;
}

// With nothing presented the menu step ends at once; a computer side still picks its move (and
// the defence its answer) from the set piece, so its set pieces are not all the default play,
// while a person's side keeps no pick of its own.
TEST_F(Director, AComputerSidePicksItsSetPlayWithNothingPresented) {
    const DirectorFullSides fullSides;
    AI::MatchPlayer taker{};
    AI::ControllerRecord pad{};
    float spot[3];
    ASSERT_TRUE(directorZoneFreeKick(&taker, spot));
    const PRES::Step menu{PRES::STEP_SET_PLAY_MENU, 1, 0, 0};
    for (bool person : {false, true}) {
        SCOPED_TRACE(person ? "a person's side" : "a computer side");
        taker.controller = person ? &pad : nullptr;
        bool attacks[4] = {}, answers[2] = {};
        for (int tick = 0; tick < 40; ++tick) {
            AI::MATCH_state().tick = tick;
            MatchEventBus::Fire(159); // names the taker at this tick
            int32_t ticks = 0, state = 0;
            EXPECT_EQ(PRES::runStep(menu, PRES::StepContext{ticks, state}, 0), 1);
            int attack = 0, defence = 0, otherAttack = 0, ownDefence = 0;
            AI::SETPLAY_getMenuChoice(0, &attack, &ownDefence);
            AI::SETPLAY_getMenuChoice(1, &otherAttack, &defence);
            EXPECT_EQ(otherAttack, -1);
            EXPECT_EQ(ownDefence, -1);
            if (person) {
                EXPECT_EQ(attack, -1);
                EXPECT_EQ(defence, -1);
                continue;
            }
            ASSERT_TRUE(attack >= 0 && attack < 4) << attack;
            ASSERT_TRUE(defence >= 0 && defence < 2) << defence;
            attacks[attack] = answers[defence] = true;
        }
        if (!person) {
            EXPECT_TRUE(attacks[0] && attacks[1] && attacks[2] && attacks[3]);
            EXPECT_TRUE(answers[0] && answers[1]);
        }
    }
    directorEndZoneFreeKick();
}

// What the end of a period shows follows the rules' decision: a break while the match goes on
// (even at a level half time, whatever the tie rules), what the tie rules play next after a
// level second half, and the match's end once it is decided.
TEST_F(Director, PeriodEndsFollowTheRulesDecision) {
    using AI::RULESF_BALL_DEAD, AI::RULESF_CLOCK_HELD, AI::RULESF_FULL_TIME;
    const uint32_t kBreak = RULESF_BALL_DEAD | RULESF_CLOCK_HELD;
    const struct Case {
        const char* name;
        int period, home, away, tieMode;
        uint32_t flags;
        int phase;
        std::vector<int> scripts;
    } cases[] = {
        {"half time, level, no tie rules", 0, 1, 1, 0, kBreak, 14, {64}},
        {"half time, level, extra time to come", 0, 0, 0, 1, kBreak, 14, {64}},
        {"half time, ahead", 0, 1, 0, 0, kBreak, 14, {64}},
        {"second half level, extra time follows", 1, 2, 2, 1, kBreak, 14, {64}},
        {"second half level, golden goal follows", 1, 2, 2, 3, kBreak, 14, {71}},
        {"a draw", 1, 1, 1, 0, kBreak | RULESF_FULL_TIME, 15, {67, 68}},
        {"a win", 1, 2, 1, 0, kBreak | RULESF_FULL_TIME, 17, {68}},
        {"a forfeit", 1, 0, 1, 0, kBreak | RULESF_FULL_TIME, 18, {70, 68}},
    };
    for (const Case& c : cases) {
        PRES_clearQueues();
        AI::MatchState& m = AI::MATCH_state();
        m.period = c.period;
        m.goals[0] = c.home;
        m.goals[1] = c.away;
        m.rulesFlags = c.flags;
        m.phase = c.phase;
        SettingsDatabase::Instance().SetInt("TIEMODE", c.tieMode);
        MatchEventBus::Fire(4);
        EXPECT_EQ(directorQueuedScripts(), c.scripts) << c.name;
    }
}

// Between periods (the clock held) nothing interrupts play and no shoot-out kick sequence is
// queued, except that a shoot-out kick itself may be interrupted; a stoppage in the last 45th
// of a period brings the added-time board early.
TEST_F(Director, TheRulesFlagsHoldInterruptsAndBringTheBoard) {
    AI::MatchState& m = AI::MATCH_state();
    m.phase = AI::PHASE_KICK_OFF;
    MatchEventBus::Fire(9); // play resumes: interrupts are allowed
    EXPECT_TRUE(PRES_canInterrupt());
    m.rulesFlags = AI::RULESF_CLOCK_HELD;
    EXPECT_FALSE(PRES_canInterrupt());
    m.phase = 6;
    EXPECT_TRUE(PRES_canInterrupt());
    PRES_clearQueues();
    MatchEventBus::Fire(41);
    MatchEventBus::Fire(42);
    EXPECT_TRUE(directorQueuedScripts().empty());
    m.rulesFlags = 0;
    MatchEventBus::Fire(41);
    EXPECT_EQ(directorQueuedScripts(), std::vector<int>{22});

    auto boards = [] {
        int n = 0;
        AI::HUDFEED_rewindIndicators();
        while (const AI::HudIndicator* row = AI::HUDFEED_nextIndicator())
            n += row->key == 47;
        return n;
    };
    PRES_clearQueues();
    AI::HUDFEED_reset();
    m.phase = AI::PHASE_IN_PLAY;
    m.period = 0;
    m.periodLength = 450;
    m.periodSeconds = 441; // past 44/45 of the period, not yet its end
    m.rulesFlags = 0;
    PRES_update();
    EXPECT_EQ(boards(), 0) << "in play the board waits for the end of the period";
    m.rulesFlags = AI::RULESF_BALL_DEAD;
    PRES_update();
    EXPECT_EQ(boards(), 1) << "a stoppage this late shows it";
    m.periodSeconds = 451;
    PRES_update();
    EXPECT_EQ(boards(), 1) << "once a period";
}

// Outside the story the match-end sequence shows the person's side winning (18 or 20) or losing
// (19 or 21); side 1 counts as the person's when side 0 has none. A home-and-away tie whose
// second leg is due shows the tie's winner as 18 or 19.
TEST_F(Director, TheMatchEndSequenceShowsThePersonsSideWinningOrLosing) {
    AI::MatchPlayer person{};
    person.side = 0;
    const struct Case {
        const char* name;
        bool personOnSide0;
        int gameMode, winner;
        bool secondLegDue;
        std::vector<int> subs;
    } cases[] = {
        {"the person's side won", true, 0, 0, false, {18, 20}},
        {"the person's side lost", true, 0, 1, false, {19, 21}},
        {"no person, side 1 won", false, 0, 1, false, {18, 20}},
        {"first leg of a tie, won", true, 7, 0, false, {20}},
        {"first leg of a tie, lost", true, 7, 1, false, {21}},
        {"second leg due, tie won", true, 7, 0, true, {18}},
        {"second leg due, tie lost", true, 7, 1, true, {19}},
    };
    static bool secondLeg = false;
    GAMEDB_modeHooks().homeAwaySecondLegDue = [] { return secondLeg; };
    for (const Case& c : cases) {
        AI::CONTROL_initAll();
        AI::MATCH_team(0).humanCount = 0;
        if (c.personOnSide0) AI::CONTROL_bind(AI::CONTROL_get(0), &person);
        SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", c.gameMode);
        secondLeg = c.secondLegDue;
        AI::RULES_outcome() = {2, 17, c.winner};
        AI::MATCH_state().goals[c.winner] = 1;
        AI::MATCH_state().goals[1 - c.winner] = 0;
        for (int draw = 0; draw < 8; ++draw) {
            PRES_chooseSequence(4, nullptr);
            const int sub = PRES::directorState().chosenSubKind;
            EXPECT_NE(std::find(c.subs.begin(), c.subs.end(), sub), c.subs.end())
                << c.name << ": " << sub;
        }
    }
    GAMEDB_resetModeHooks();
    AI::CONTROL_initAll();
    AI::MATCH_team(0).humanCount = 0;
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
}

// A tournament has its own match-end sequences: a cup (competition kind 2) by the period's end
// and whether it was the final; elsewhere by whether a side went through on this result (its
// value after a defeat set, the value of its result clear) or, failing that, who won.
TEST_F(Director, ATournamentsMatchEndSequenceFollowsItsRoundAndWhoGoesThrough) {
    AI::MatchPlayer person{};
    person.side = 0;
    // Outcome values per side: after a win, after a draw, after a defeat (0 clear, -1 set).
    const int kWinEnough[3] = {0, -1, -1}, kDrawEnough[3] = {0, 0, -1},
              kAlwaysThrough[3] = {0, 0, 0}, kNotEnough[3] = {-1, -1, -1};
    const struct Case {
        const char* name;
        int type, competition, round;
        bool personOnSide0;
        int home, away, ended;
        const int *side0, *side1;
        bool shootOut;
        int sub;
    } cases[] = {
        {"cup final won", 2, 2, 6, true, 2, 1, 0, kNotEnough, kNotEnough, false, 16},
        {"cup final lost", 2, 2, 6, true, 1, 2, 1, kNotEnough, kNotEnough, false, 17},
        {"cup round won", 2, 2, 4, true, 1, 0, 0, kNotEnough, kNotEnough, false, 14},
        {"cup round lost, person on side 1", 2, 2, 4, false, 1, 0, 0, kNotEnough, kNotEnough, false,
         15},
        {"type 1 cup final won", 1, 2, 6, true, 3, 0, 0, kNotEnough, kNotEnough, false, 22},
        {"type 1 cup round lost", 1, 2, 3, true, 0, 1, 1, kNotEnough, kNotEnough, false, 21},
        {"group: a win takes the person's side through", 2, 1, 0, true, 2, 0, 0, kWinEnough,
         kNotEnough, false, 12},
        {"group: side 0 through, the person on side 1", 2, 1, 0, false, 2, 0, 0, kWinEnough,
         kNotEnough, false, 13},
        {"group: side 1 through on a draw", 2, 1, 0, true, 1, 1, 2, kNotEnough, kDrawEnough, false,
         13},
        {"type 1 group: side 1 through, the person on side 1", 1, 1, 0, false, 1, 1, 2, kNotEnough,
         kDrawEnough, false, 18},
        {"a shoot-out's level score is no draw", 2, 1, 0, true, 1, 1, 2, kNotEnough, kDrawEnough,
         true, 15},
        {"through whatever the result: a plain win", 2, 1, 0, true, 2, 0, 0, kAlwaysThrough,
         kNotEnough, false, 14},
        {"not enough for either: a plain defeat", 1, 1, 0, true, 0, 2, 1, kNotEnough, kNotEnough,
         false, 21},
    };
    for (const Case& c : cases) {
        AI::CONTROL_initAll();
        AI::MATCH_team(0).humanCount = 0;
        if (c.personOnSide0) AI::CONTROL_bind(AI::CONTROL_get(0), &person);
        SettingsDatabase::Instance().SetInt("TOURNAMENT/TYPE", c.type);
        MATCHCONTEXT_reset();
        MatchContext& context = *MATCHCONTEXT_get();
        context.competitionKind = c.competition;
        context.round = c.round;
        for (int result = 0; result < 3; ++result) {
            context.outcome[result][0] = c.side0[result];
            context.outcome[result][1] = c.side1[result];
        }
        AI::MATCH_state().goals[0] = c.home;
        AI::MATCH_state().goals[1] = c.away;
        AI::MATCH_state().periodKind = c.shootOut ? AI::PERIOD_KIND_SHOOT_OUT : 0;
        AI::RULES_outcome() = {2, 17, c.ended};
        PRES_chooseSequence(4, nullptr);
        EXPECT_EQ(PRES::directorState().chosenSubKind, c.sub) << c.name;
    }
    MATCHCONTEXT_reset();
    AI::CONTROL_initAll();
    AI::MATCH_team(0).humanCount = 0;
}

// Side 0: 27 (has a celebration of his own), 51 (a signature celebration), 5 (neither); side 1:
// 7 and 8 (neither).
void fillCelebrationSheet() {
    TeamSheet* sheet = TEAMSHEET_get();
    ASSERT_NE(sheet, nullptr);
    const int ids[2][3] = {{27, 51, 5}, {7, 8, 9}};
    for (int side = 0; side < 2; ++side) {
        TeamSheetTeam& t = sheet->teams[side];
        t.reset();
        for (int slot = 0; slot < 3; ++slot)
            t.players[slot].playerId = ids[side][slot];
    }
}

// The celebration of each goal in turn of one match: a late goal that pulls a side back to one
// behind (once a match) before anything else; a listed player's own celebration at his first
// goal, a signature one at every goal; the away side's first other goal draws for the away
// celebration; the plain one otherwise.
TEST_F(Director, EachGoalGetsTheCelebrationItsMomentCallsFor) {
    fillCelebrationSheet();
    const struct Goal {
        const char* name;
        int period, side, playerId;
        std::vector<int> subs;
    } goals[] = {
        {"27's first goal", 0, 0, 27, {1}},                          // 1-0
        {"27 again", 0, 0, 27, {0}},                                 // 2-0
        {"51's signature", 0, 0, 51, {1}},                           // 3-0
        {"51's signature again", 0, 0, 51, {1}},                     // 4-0
        {"the away side's first goal draws", 0, 1, 7, {0, 4}},       // 4-1
        {"the away side's second: no draw", 0, 1, 7, {0}},           // 4-2
        {"one behind, but in the first half", 0, 1, 8, {0}},         // 4-3
        {"level", 1, 1, 8, {0}},                                     // 4-4
        {"ahead", 1, 1, 8, {0}},                                     // 4-5
        {"27's third goal levels", 1, 0, 27, {0}},                   // 5-5
        {"away again", 1, 1, 9, {0}},                                // 5-6
        {"two ahead", 1, 1, 9, {0}},                                 // 5-7
        {"one behind late, before a signature", 1, 0, 51, {3}},      // 6-7
        {"two ahead again", 1, 1, 9, {0}},                           // 6-8
        {"one behind late a second time: signature", 1, 0, 51, {1}}, // 7-8
    };
    AI::STATS_reset();
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
    for (const Goal& g : goals) {
        AI::MATCH_state().period = g.period;
        AI::STATS_recordGoal(g.side, g.playerId, false, false, 10);
        PRES_chooseSequence(5, nullptr);
        const int sub = PRES::directorState().chosenSubKind;
        EXPECT_NE(std::find(g.subs.begin(), g.subs.end(), sub), g.subs.end())
            << g.name << ": " << sub;
    }
    // An own goal is nobody's celebration.
    AI::STATS_recordGoal(0, 27, true, false, 80);
    PRES_chooseSequence(5, nullptr);
    EXPECT_EQ(PRES::directorState().chosenSubKind, 0);
    AI::STATS_reset();
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
}

// The away side's first goal spends one draw of the match's generator whatever it gives, so a
// match follows the same course either way; along the generator's stream (as a match meets it,
// well past its seeding) each answer comes about half the time.
TEST_F(Director, TheAwayCelebrationDrawIsEvenAndAlwaysSpent) {
    int away = 0;
    constexpr int kGoals = 400;
    GAMERAND_seed(20261214u);
    for (int i = 0; i < 1000; ++i)
        GAMERAND_next();
    for (int goal = 0; goal < kGoals; ++goal) {
        PRES::resetDirectorForTests();
        AI::STATS_reset();
        fillCelebrationSheet();
        AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
        AI::MATCH_state().period = 0;
        AI::STATS_recordGoal(1, 7, false, false, 10);
        const GameRandomState before = *GAMERAND_state();
        GAMERAND_next();
        const GameRandomState afterOneDraw = *GAMERAND_state();
        *GAMERAND_state() = before;
        PRES_chooseSequence(5, nullptr);
        away += PRES::directorState().chosenSubKind == 4;
        ASSERT_EQ(std::memcmp(GAMERAND_state()->w, afterOneDraw.w, sizeof afterOneDraw.w), 0)
            << "goal " << goal;
        // A second away goal draws nothing; after a rematch the first one draws again.
        AI::STATS_recordGoal(1, 8, false, false, 11);
        PRES_chooseSequence(5, nullptr);
        ASSERT_EQ(std::memcmp(GAMERAND_state()->w, afterOneDraw.w, sizeof afterOneDraw.w), 0);
        if (goal == 0) {
            PRES_resetMatch();
            PRES_chooseSequence(5, nullptr);
            EXPECT_NE(std::memcmp(GAMERAND_state()->w, afterOneDraw.w, sizeof afterOneDraw.w), 0)
                << "a rematch's first away goal";
        }
        GAMERAND_next(); // the match goes on drawing in between
    }
    EXPECT_GT(away, kGoals * 2 / 5);
    EXPECT_LT(away, kGoals * 3 / 5);
    AI::STATS_reset();
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
}

// A free kick in a set-play zone of side 0's attacking half, its taker a person on controller
// slot 0 and, when asked, a person defending on slot 1; the scripted sequence before the kick
// plays until it is stopped.
class SetPlayMenu : public Director {
  protected:
    void SetUp() override {
        Director::SetUp();
        AI::SETPLAY_reset();
        AI::CONTROL_initAll();
        static const PRES::DirectorSequenceServices kPlaying = {
            .entryCount = [] { return 0; },
            .entry = [](int, PRES::SequenceEntry*) { return false; },
            .request = [](int) { return false; },
            .state = [] { return gMenuSequence; },
            .go = [](int) { gMenuSequence = PRES::SEQ_ON_SCREEN; },
            .stop = [] { gMenuSequence = PRES::SEQ_IDLE; },
            .restoreMatchScene = [] {},
        };
        gMenuSequence = PRES::SEQ_ON_SCREEN;
        PRES::setDirectorSequenceServices(&kPlaying);
        taker_.side = 0;
        taker_.controller = AI::CONTROL_get(0);
        defender_.side = 1;
        AI::MATCH_team(0).count = 1;
        AI::MATCH_team(0).players[0] = &taker_;
    }
    void TearDown() override {
        PRES::setDirectorSequenceServices(nullptr);
        for (int side = 0; side < 2; ++side) {
            AI::MATCH_team(side).count = 0;
            AI::MATCH_team(side).players[0] = nullptr;
        }
        AI::REF_state().freeKickInZone = 0;
        AI::SETPLAY_setMenuChoice(0, -1, -1);
        AI::SETPLAY_setMenuChoice(1, -1, -1);
        AI::CONTROL_initAll();
        Director::TearDown();
    }
    void addDefender() {
        defender_.controller = AI::CONTROL_get(1);
        AI::MATCH_team(1).count = 1;
        AI::MATCH_team(1).players[0] = &defender_;
    }
    // Names the taker of a foul's free kick at the spot (a point in a zone whose moves are
    // rehearsed ones, not the direct free kick alone).
    void foulAt(const float spot[3]) {
        AI::REF_decision() = AI::RefereeDecision{};
        AI::REF_decision().position = {spot[0], spot[1], spot[2]};
        AI::REF_state().freeKickInZone = 1;
        AI::MatchState& m = AI::MATCH_state();
        m.restartSide = 0;
        m.restartKind = AI::RESTART_FREE_KICK;
        std::copy(spot, spot + 3, m.restartPoint);
        MatchEventBus::Fire(159);
    }
    static bool spotWithMoves(float spot[3]) {
        const float sign = AI::TEAM_ownGoalZ(AI::MATCH_team(1)) > 0.0f ? 1.0f : -1.0f;
        for (float z = 0.0f; z < 6000.0f; z += 40.0f)
            for (float x = 0.0f; x < 3000.0f; x += 40.0f) {
                const float p[3] = {x, 0.0f, sign * z};
                const int type = AI::SETPLAY_getZoneType(p);
                if (!AI::SETPLAY_isInZone(p) || type < 1 || type > 6) continue;
                std::copy(p, p + 3, spot);
                return true;
            }
        return false;
    }
    int step(int32_t& ticks, int32_t& state) {
        const PRES::Step menu{PRES::STEP_SET_PLAY_MENU, 1, 0, 0};
        const int done = PRES::runStep(menu, PRES::StepContext{ticks, state}, 0);
        ++ticks;
        return done;
    }
    static inline int gMenuSequence = PRES::SEQ_IDLE;
    const DirectorFullSides fullSides_;
    AI::MatchPlayer taker_{}, defender_{};
};

// A person's side takes a free kick in a set-play zone: its menu offers the zone's four moves
// on the left with buttons 7, 6, 8, 9, and is gone once the menu step has ended.
TEST_F(SetPlayMenu, APersonsMenuOffersTheZonesMoves) {
    float spot[3] = {};
    ASSERT_TRUE(spotWithMoves(spot));
    foulAt(spot);
    int texts[4], buttons[4];
    EXPECT_FALSE(PRES_getSetPlayMenu(0, texts, buttons));
    int32_t ticks = 0, state = 1;
    step(ticks, state);
    ASSERT_TRUE(PRES_getSetPlayMenu(0, texts, buttons));
    const int zone = AI::SETPLAY_getZoneType(spot);
    const int kButtons[4] = {7, 6, 8, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[i], AI::SETPLAY_getPlayTextId(zone, i)) << i;
        EXPECT_EQ(buttons[i], texts[i] == -1 ? 0 : kButtons[i]) << i;
    }
    EXPECT_FALSE(PRES_getSetPlayMenu(1, texts, buttons)) << "the other side is not offered one";
    state = 3;
    step(ticks, state);
    EXPECT_FALSE(PRES_getSetPlayMenu(0, texts, buttons));
}

// Two pads of the scripted input device, registered with the shipped layouts in a data root of
// their own. A sample carries both pads' states into controller slots 0 and 1 as a match step
// does.
class DirectorPads {
  public:
    DirectorPads() {
        char pattern[] = "/tmp/director_pads_XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        SettingsDatabase::Instance().SetString("DATA_ROOT", (root_ + "/game").c_str());
        EXPECT_TRUE(Tools::writeControllerConfig(root_ + "/game/data/system/config.dat",
                                                 Tools::defaultControllerLayouts()));
        std::filesystem::create_directories(root_ + "/user");
        DATAPATH_setUserFolder((root_ + "/user/").c_str());
        DATAPATH_init();
        port::input::open(true);
        for (int& pad : pads_)
            pad = port::input::script::addPad("Acme Fourteen", false);
        EXPECT_TRUE(INPUT_init());
        KEYBOARD_init();
        CONFIG_registerDevices();
        MAP_init();
        for (int slot = 0; slot < 2; ++slot)
            EXPECT_GE(MAP_attachDevice(pads_[slot], slot), 0);
    }
    ~DirectorPads() {
        KEYBOARD_shutdown();
        INPUT_shutdown();
        port::input::close();
        MAP_reset();
        CONFIG_reset();
        DATAPATH_reset();
        std::filesystem::remove_all(root_);
    }
    void press(int slot, int button, bool down) {
        port::input::script::setPadButton(pads_[slot], button, down);
    }
    void sample() {
        InputPadRecord record{};
        MAP_fillMatch(&record);
        for (int slot = 0; slot < 2; ++slot) {
            INPUTSYS_entryToPadState(record.controllers[slot], 0, AI::CONTROL_getWriteState(slot));
            AI::CONTROL_flipStates(slot);
        }
    }

  private:
    std::string root_;
    int pads_[2] = {-1, -1};
};

// The physical button of the scripted pad behind each menu button (7, 6, 8, 9) in the shipped
// layout of a pad the layouts do not name.
constexpr int kMenuPadButton[4] = {2, 4, 1, 0};

// Each menu button of the taker picks its move and each of the defending person's first two
// buttons its answer, and the sequence is cut short once both have picked. A third button of the
// defence names no answer and is passed over.
TEST_F(SetPlayMenu, EachButtonPressedPicksTheSetPiecesMove) {
    float spot[3] = {};
    ASSERT_TRUE(spotWithMoves(spot));
    addDefender();
    DirectorPads pads;
    for (int move = 0; move < 4; ++move) {
        const int answer = move % 2;
        SCOPED_TRACE("move " + std::to_string(move) + ", answer " + std::to_string(answer));
        gFired.clear();
        gMenuSequence = PRES::SEQ_ON_SCREEN;
        foulAt(spot);
        int32_t ticks = 0, state = 1;
        step(ticks, state);
        pads.sample();
        while (ticks <= 31)
            EXPECT_EQ(step(ticks, state), 0);
        // The defence's third button first: no answer yet, so the menu stays up.
        pads.press(1, kMenuPadButton[2], true);
        pads.press(0, kMenuPadButton[move], true);
        pads.sample();
        step(ticks, state);
        EXPECT_EQ(gMenuSequence, PRES::SEQ_ON_SCREEN);
        pads.press(1, kMenuPadButton[2], false);
        pads.press(0, kMenuPadButton[move], false);
        pads.sample();
        step(ticks, state);
        pads.press(1, kMenuPadButton[answer], true);
        pads.sample();
        step(ticks, state);
        pads.press(1, kMenuPadButton[answer], false);
        pads.sample();
        EXPECT_EQ(gMenuSequence, PRES::SEQ_IDLE) << "both picked: the sequence is cut short";
        EXPECT_EQ(countFired(151), 1);
        int done = 0;
        for (int i = 0; i < 5 && !done; ++i)
            done = step(ticks, state);
        EXPECT_EQ(done, 1);
        // The set piece is chosen from these when the restart is released.
        int attack = -1, defence = -1;
        AI::SETPLAY_getMenuChoice(0, &attack, nullptr);
        AI::SETPLAY_getMenuChoice(1, nullptr, &defence);
        EXPECT_EQ(attack, move);
        EXPECT_EQ(defence, answer);
    }
}

// Against a CPU side the defence has picked at once: the person's own press ends the menu.
TEST_F(SetPlayMenu, APersonAgainstTheCpuEndsTheMenuWithHisPick) {
    float spot[3] = {};
    ASSERT_TRUE(spotWithMoves(spot));
    DirectorPads pads;
    foulAt(spot);
    int32_t ticks = 0, state = 1;
    step(ticks, state);
    int defence = -1;
    AI::SETPLAY_getMenuChoice(1, nullptr, &defence);
    EXPECT_TRUE(defence == 0 || defence == 1) << defence;
    while (ticks <= 31)
        step(ticks, state);
    pads.press(0, kMenuPadButton[3], true);
    pads.sample();
    step(ticks, state);
    EXPECT_EQ(gMenuSequence, PRES::SEQ_IDLE);
    int attack = -1;
    AI::SETPLAY_getMenuChoice(0, &attack, nullptr);
    EXPECT_EQ(attack, 3);
}

// A season story match as the career sets it up: its event, chapter and open objectives.
class StoryDirector : public Director {
  protected:
    void SetUp() override {
        Director::SetUp();
        CAREER_installHooks();
        SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 1);
    }
    void TearDown() override {
        STORY_clearMatch();
        GAMEDB_resetModeHooks();
        Director::TearDown();
    }
    static void story(int eventId, int gameType, bool away, std::initializer_list<int> objectives) {
        StoryRecord r{};
        r.eventId = eventId;
        r.gameType = gameType;
        r.userAway = away ? 1 : 0;
        for (int kind : objectives)
            r.objectives[r.objectiveCount++] = {kind, 0, 0};
        STORY_setUpMatch(r);
    }
};

TEST_F(StoryDirector, ABookingTheOwnerWarnedAgainstGetsTheStorysScripts) {
    AI::MatchPlayer offenders[2];
    offenders[0].side = 0;
    offenders[1].side = 1;
    struct Case {
        const char* name;
        bool away;
        std::initializer_list<int> objectives;
        int card, offenderSide;
        std::vector<int> scripts;
    } const cases[] = {
        {"a yellow for the user's side, warned against yellows", false, {22}, 1, 0, {46, 72, 33}},
        {"the same for the other side", false, {22}, 1, 1, {43, 72, 33}},
        {"the user plays away", true, {5, 22}, 1, 1, {46, 72, 33}},
        {"a red, warned against reds", false, {23}, 2, 0, {46, 72, 33}},
        {"a red, warned only against yellows", false, {22}, 2, 0, {43, 72, 33}},
        {"no objective", false, {}, 1, 0, {43, 72, 33}},
    };
    for (const Case& c : cases) {
        story(60, 3, c.away, c.objectives);
        PRES_clearQueues();
        AI::RefereeDecision& dec = AI::REF_decision();
        dec = AI::RefereeDecision{};
        dec.card = c.card;
        dec.offender = &offenders[c.offenderSide];
        AI::MATCH_state().restartKind = AI::RESTART_FREE_KICK;
        MatchEventBus::Fire(159);
        EXPECT_EQ(directorQueuedScripts(), c.scripts) << c.name;
    }
    AI::REF_decision() = AI::RefereeDecision{};
}

TEST_F(StoryDirector, TheOpeningMatchHasItsOwnStartEndAndGoals) {
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "the opening match" : "a later story match");
        story(opening ? 10 : 40, 1, false, {});
        PRES_clearQueues();
        const int32_t start[2] = {0, 0};
        MatchEventBus::Fire(30, start, sizeof start);
        EXPECT_EQ(PRES_getHeadScript(0), opening ? 54 : 60);
        PRES_clearQueues();
        AI::MATCH_state().period = 1;
        AI::MATCH_state().goals[0] = 1;
        AI::MATCH_state().phase = 17;
        AI::MATCH_state().rulesFlags = AI::RULESF_FULL_TIME;
        MatchEventBus::Fire(4); // the match is over: its end script
        EXPECT_EQ(PRES_getHeadScript(0), opening ? 55 : 68);
        PRES_clearQueues();
        AI::MATCH_state().period = 0;
        AI::MATCH_state().rulesFlags = 0;
        MatchEventBus::Fire(4); // a break
        EXPECT_EQ(PRES_getHeadScript(0), opening ? 66 : 64);
        AI::MATCH_state().goals[0] = 0;
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        PRES_clearQueues();
        uint8_t goal[24] = {};
        goal[12] = 1;
        MatchEventBus::Fire(40, goal, sizeof goal);
        EXPECT_EQ(PRES_getHeadScript(0), opening ? 39 : 40);
        EXPECT_EQ(PRES_showBanner(14, 100, 0, 0), opening ? 0 : 1);
    }
}

TEST_F(StoryDirector, TheStoryIntroFollowsTheChapter) {
    const struct {
        int chapter, period, sub;
    } cases[] = {{26, 0, 4}, {28, 1, 10}, {0, 0, 6},  {7, 0, 6},
                 {29, 1, 6}, {12, 0, 5},  {26, 2, 14}};
    for (const auto& c : cases) {
        story(40, c.chapter, false, {});
        AI::MATCH_state().period = c.period;
        PRES_chooseSequence(1, nullptr);
        EXPECT_EQ(PRES::directorState().chosenSubKind, c.sub) << "chapter " << c.chapter;
        PRES_chooseSequence(2, nullptr);
        EXPECT_EQ(PRES::directorState().chosenSubKind, 1);
    }
    STORY_clearMatch();
    AI::MATCH_state().period = 0;
    PRES_chooseSequence(1, nullptr);
    EXPECT_EQ(PRES::directorState().chosenSubKind, 10) << "a friendly";
    PRES_chooseSequence(2, nullptr);
    EXPECT_EQ(PRES::directorState().chosenSubKind, 0);
}

// The match-end sequence of a story match follows the story's reading of the result: whether
// the user won, and whether the result keeps the story on course (an event that fires on its
// own condition, an event of kind 11, or this result's points and the user's group points
// reaching 8).
TEST_F(StoryDirector, TheMatchEndSequenceFollowsTheStorysResult) {
    const struct Case {
        const char* name;
        int chapter;
        bool away;
        int home, awayGoals;
        int fired, groupPoints;
        int sub;
    } cases[] = {
        {"a win, on course by the group", 14, false, 2, 0, 0, 5, 6},
        {"a draw, on course by the group", 14, false, 1, 1, 0, 7, 8},
        {"a draw, one point short", 14, false, 1, 1, 0, 6, 9},
        {"a win, short of the group's points", 14, false, 2, 0, 0, 4, 7},
        {"a win away", 14, true, 0, 3, 0, 5, 6},
        {"a home win is a defeat for the user away", 14, true, 3, 0, 0, 7, 9},
        {"an event that fires on its own condition", 14, false, 0, 1, 1, 0, 8},
        {"an event of kind 11", 11, false, 0, 1, 0, 0, 8},
        {"the final, on course", 26, false, 0, 1, 1, 0, 10},
        {"the final, off course", 26, false, 0, 1, 0, 0, 11},
    };
    for (const Case& c : cases) {
        StoryRecord r{};
        r.eventId = 40;
        r.gameType = c.chapter;
        r.userAway = c.away ? 1 : 0;
        r.firedCondition = c.fired;
        r.group.userRow = 2;
        r.group.rows[2][0] = c.groupPoints;
        STORY_setUpMatch(r);
        AI::MATCH_state().goals[0] = c.home;
        AI::MATCH_state().goals[1] = c.awayGoals;
        PRES_chooseSequence(4, nullptr);
        EXPECT_EQ(PRES::directorState().chosenSubKind, c.sub) << c.name;
    }
    // Outside a group game the user has no row: only this result's points count.
    StoryRecord r{};
    r.eventId = 40;
    r.gameType = 14;
    r.group.userRow = -1;
    r.group.rows[0][0] = 99;
    STORY_setUpMatch(r);
    AI::MATCH_state().goals[0] = 2;
    AI::MATCH_state().goals[1] = 0;
    PRES_chooseSequence(4, nullptr);
    EXPECT_EQ(PRES::directorState().chosenSubKind, 7);
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
}


TEST_F(Director, TheRestartCameraFramesGoalKicksAndFreeKicksByTheirTaker) {
    fillDirectorSheet();
    AI::MatchState& m = AI::MATCH_state();
    AI::MatchPlayer taker{};
    taker.side = 1;
    taker.index = 2;
    const struct {
        const char* what;
        int phase;
        float x;
        int sheetFlag, takerState, direction;
        int event;
    } cases[] = {
        {"goal kick, x > 0, flagged taker", AI::PHASE_GOAL_KICK, 400.0f, 1, 0, 1, 4},
        {"goal kick, x > 0, plain taker", AI::PHASE_GOAL_KICK, 400.0f, 0, 0, 1, 5},
        {"goal kick, x < 0, plain taker", AI::PHASE_GOAL_KICK, -400.0f, 0, 0, 1, 7},
        {"restart taker, direction 1", AI::PHASE_FREE_KICK, 0.0f, 0, 40, 1, 20},
        {"restart taker, direction 0", AI::PHASE_FREE_KICK, 0.0f, 0, 40, 0, 21},
        {"set-play taker keeps 22", AI::PHASE_FREE_KICK, 0.0f, 0, 43, 0, 22},
        {"direct shooter, direction 1", AI::PHASE_FREE_KICK, 0.0f, 0, 41, 1, 18},
        {"direct shooter, direction 0", AI::PHASE_FREE_KICK, 0.0f, 0, 41, 0, 19},
    };
    const PRES::Step restartCamera{PRES::STEP_RESTART_CAMERA, 0, 0, 0};
    for (const auto& c : cases) {
        CAMERA_destroy();
        ASSERT_TRUE(CAMERA_create());
        m.phase = c.phase;
        m.restartSide = 1;
        m.restartPoint[0] = c.x;
        m.restartTaker = &taker;
        taker.state = c.takerState;
        AI::MATCH_team(1).direction = c.direction;
        TEAMSHEET_get()->teams[1].players[2].starHeadDisabled = uint8_t(c.sheetFlag);
        int32_t ticks = 0, state = 0;
        EXPECT_EQ(PRES::runStep(restartCamera, PRES::StepContext{ticks, state}, 0), 1);
        EXPECT_EQ(CAMERA_getLastEvent(), c.event) << c.what;
    }
    m.restartTaker = nullptr;
}


TEST_F(Director, TheBallCloseUpFramesTheBallAndSpendsTheHoldFirst) {
    AI::BALL_get().position = {120.0f, 15.0f, -340.0f};
    const struct {
        const char* what;
        int kind;
        int hold; // set after the camera took the shot
        bool framesBall;
    } cases[] = {
        {"ball close-up", 0, 0, true},
        {"ball close-up held 3 ticks", 0, 3, true},
        {"manager close-up keeps its point", 2, 0, false},
    };
    for (const auto& c : cases) {
        CAMERA_destroy();
        ASSERT_TRUE(CAMERA_create());
        CAMERA_setFocusPosition(1.0f, 2.0f, 3.0f);
        int32_t ticks = 0, state = 1;
        // b = 0: with no hold the step may finish once the shot is over.
        const PRES::Step focus{PRES::STEP_FOCUS_CAMERA, 1, c.kind, 0};
        PRES::runStep(focus, PRES::StepContext{ticks, state}, 0);
        ASSERT_EQ(CAMERA_getLastEvent(), 25) << c.what;
        const float* at = CAMERA_getRecord()->focusPosition;
        if (c.framesBall) {
            EXPECT_EQ(at[0], 120.0f) << c.what;
            EXPECT_EQ(at[1], 15.0f) << c.what;
            EXPECT_EQ(at[2], -340.0f) << c.what;
        } else {
            EXPECT_EQ(at[0], 1.0f) << c.what;
        }
        // Each held tick is spent, even when asked to skip; then skip ends the step.
        PRES::directorState().holdCounter = c.hold;
        for (int i = 0; i < c.hold; ++i) {
            ++ticks;
            EXPECT_EQ(PRES::runStep(focus, PRES::StepContext{ticks, state}, 1), 0)
                << c.what << " held tick " << i;
        }
        EXPECT_EQ(PRES::directorState().holdCounter, 0) << c.what;
        ++ticks;
        EXPECT_EQ(PRES::runStep(focus, PRES::StepContext{ticks, state}, 1), 1) << c.what;
    }
}

TEST_F(Director, TheSequenceSubjectCarriesHisSheetFlagToTheBranches) {
    fillDirectorSheet();
    AI::MatchPlayer subject{};
    subject.side = 1;
    subject.index = 2;
    const struct {
        const char* what;
        bool present;
        int index;
        int sheetByte;
        bool hasSubject;
        int flag;
    } cases[] = {
        {"flagged subject", true, 2, 1, true, 1},
        {"plain subject", true, 2, 0, true, 0},
        {"subject off the sheet", true, 99, 1, true, -1},
        {"no subject", false, 2, 1, false, -1},
    };
    for (const auto& c : cases) {
        TEAMSHEET_get()->teams[1].players[2].starHeadDisabled = uint8_t(c.sheetByte);
        subject.index = c.index;
        PRES::ScriptContext ctx;
        PRES::fillSequenceSubject(&ctx, c.present ? &subject : nullptr);
        EXPECT_EQ(ctx.hasSubject, c.hasSubject) << c.what;
        EXPECT_EQ(ctx.subjectSlotFlag, c.flag) << c.what;
        if (c.hasSubject) {
            EXPECT_EQ(ctx.subjectTeam, 1) << c.what;
        }
    }
}


// A free kick set up after the camera has moved on: a taker already over the ball (as restart
// or direct free-kick taker) goes straight to the restart camera, any other gets the framing.
TEST_F(SetPlayMenu, ATakerAlreadyOverTheBallSkipsTheSetPieceFraming) {
    float spot[3] = {};
    ASSERT_TRUE(spotWithMoves(spot));
    const struct {
        int takerState;
        bool restartCamera;
    } cases[] = {{40, true}, {41, true}, {43, false}, {3, false}};
    for (const auto& c : cases) {
        foulAt(spot);
        PRES_clearQueues();
        PRES::directorState().setPieceMenu = 0;
        CAMERA_onEvent(29, 0);
        ASSERT_NE(CAMERA_getLastEvent(), 0);
        taker_.state = c.takerState;
        MatchEventBus::Fire(0);
        const int head = PRES_getHeadScript(0);
        if (c.restartCamera) {
            EXPECT_EQ(head, 33) << "taker state " << c.takerState;
        } else {
            EXPECT_TRUE(head == 28 || head == 32) << "taker state " << c.takerState << ": " << head;
        }
    }
}

} // namespace director_test
