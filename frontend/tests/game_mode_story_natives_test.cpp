// The game mode and the season story's state natives: a new tie starts at its first leg, the
// mode natives, the tie-mode kinds and the shuffle; a rewind is followed by one advance that
// stays on the event rewound to; a reset leaves story mode; operations the story engine does not
// offer yet are refused aloud.
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/story_natives.h"
#include "frontend/tests/default_databases.h"
#include "audio/audio.h"
#include "career/career_state.h"
#include "career/story/story_result.h"
#include "career/story/story_teams.h"
#include "career/story_match.h"
#include "gamedb/language_services.h"
#include "gamedb/story_record.h"
#include "platform/mem/mem.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::string gmCall(const char* text) {
    return GUI::callNative(text).c_str();
}

class GameModeStory : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
        GUI_resetGameMode();
        GUI_resetStoryFlags();
        GUI_setStoryEngine(GuiStoryEngine{});
        saved_ = GUI_flowHookSelectors();
    }
    void TearDown() override {
        GUI_setFlowHookSelectors(saved_);
        GUI_setStoryEngine(GuiStoryEngine{});
        GUI_resetStoryFlags();
        GUI_resetGameMode();
        STORY_clearMatch();
        Audio::RadioStation::Destroy();
        SettingsDatabase::Instance().ResetForTests();
        MEM_reset();
    }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    GuiFlowHookSelectors saved_;
};

TEST_F(GameModeStory, ANewTieStartsAtItsFirstLeg) {
    GUI::setGameMode(3);
    GUI::setFirstLegRecorded(true); // the first leg was played
    GUI::setGameMode(0);
    EXPECT_TRUE(GUI::isFirstLegRecorded()) << "another mode leaves the flag";
    EXPECT_EQ(db().GetInt("HOMEAWAY_MODE"), 0);
    EXPECT_FALSE(GUI::isHomeAwayFlagSet());
    EXPECT_EQ(gmCall("GuiSetHomeAwayGameMode"), "");
    EXPECT_FALSE(GUI::isFirstLegRecorded()) << "a new tie";
    EXPECT_EQ(db().GetInt("HOMEAWAY_MODE"), 1);
    EXPECT_TRUE(GUI::isHomeAwayFlagSet());
    EXPECT_EQ(GUI::getGameMode(), 3);
}

TEST_F(GameModeStory, ModeNativesAnswerFromTheModeAndTheTournamentType) {
    struct Case {
        int mode, type;
        const char* tournament;
        const char* victors;
        const char* homeAway;
    };
    const Case cases[] = {
        {0, 2, "0", "0", "0"}, {1, 0, "1", "0", "0"}, {1, 2, "1", "1", "0"}, {3, 2, "0", "0", "1"}};
    for (const Case& c : cases) {
        GUI::setGameMode(c.mode);
        db().SetInt("TOURNAMENT/TYPE", c.type);
        EXPECT_EQ(gmCall("GuiTournamentIsActive"), c.tournament) << c.mode;
        EXPECT_EQ(gmCall("GuiVictorsLeagueIsActive"), c.victors) << c.mode << "," << c.type;
        EXPECT_EQ(gmCall("GuiHomeAwayIsActive"), c.homeAway) << c.mode;
    }
    gmCall("GuiResetGameMode");
    EXPECT_EQ(GUI::getGameMode(), 0);
    EXPECT_EQ(db().GetInt("LEAGUEPLUSKNOCKOUT_TIEMODE"), -1);
    gmCall("GuiSetAwayGoalRule?r=2");
    EXPECT_EQ(db().GetInt("SITUATION/AWAY_GOAL_RULE"), 2);
    // No tournament game: the first stage, no final, not international.
    EXPECT_EQ(gmCall("GuiGetCurrentKnockoutStage"), "0");
    EXPECT_EQ(gmCall("GuiInFinalVictorsLeagueGame"), "0");
    EXPECT_EQ(gmCall("GuiCurrentGameIsInternational"), "0");
    // The tie's hooks come from the game flow; without them the native is refused aloud.
    GUI_setFlowHookSelectors(GuiFlowHookSelectors{});
    platform_test::AlertCapture alerts;
    gmCall("GuiSetHomeAwayFlowHooks");
    EXPECT_TRUE(alerts.saw("home-and-away hooks are not installed"));
}

TEST_F(GameModeStory, TieModeKindsAndTheShuffle) {
    EXPECT_EQ(TOURN_getTieModeKind(), 2) << "absent";
    const std::pair<int, int> kinds[] = {{0, 2}, {1, 1}, {2, 1}, {3, 2}, {4, 0}, {5, 2}, {-1, 2}};
    for (const auto& [mode, kind] : kinds) {
        db().SetInt("TIEMODE", mode);
        EXPECT_EQ(TOURN_getTieModeKind(), kind) << mode;
    }
    int one = 7;
    TOURN_shuffleIds(&one, &one + 1);
    TOURN_shuffleIds(&one, &one);
    EXPECT_EQ(one, 7);
    std::vector<int> ids(40);
    std::iota(ids.begin(), ids.end(), 100);
    std::srand(1);
    TOURN_shuffleIds(ids.data(), ids.data() + ids.size());
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.front(), 100);
    EXPECT_EQ(sorted.back(), 139);
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    EXPECT_FALSE(std::is_sorted(ids.begin(), ids.end()));
}

// A story engine of events 10, 20, 30, ... that records what it is asked.
struct StoryEngineDouble {
    static inline int current = 10;
    static inline std::vector<std::string> calls;
    static void advance() {
        current += 10;
        calls.push_back("advance");
    }
    static void rewind(int event) {
        current = event;
        calls.push_back("rewind " + std::to_string(event));
    }
    static void replay(int event) {
        current = event;
        calls.push_back("replay " + std::to_string(event));
    }
    static int events(int* ids) {
        int n = 0;
        for (int e = 10; e <= current; e += 10)
            ids[n++] = e;
        return n;
    }
    static void install() {
        current = 10;
        calls.clear();
        GuiStoryEngine engine;
        engine.advanceToNextState = &advance;
        engine.rewindToEvent = &rewind;
        engine.replayEvent = &replay;
        engine.eventIds = &events;
        GUI_setStoryEngine(engine);
    }
};

TEST_F(GameModeStory, ARewindIsFollowedByOneAdvanceThatStaysOnItsEvent) {
    StoryEngineDouble::install();
    db().SetInt("SEASON_STORY_INITIALIZED", 1);
    gmCall("GuiStoryAdvanceToNextState");
    gmCall("GuiStoryAdvanceToNextState");
    EXPECT_EQ(StoryEngineDouble::current, 30);
    gmCall("GuiRewind?kind=1&event=20");
    gmCall("GuiStoryAdvanceToNextState");
    EXPECT_EQ(StoryEngineDouble::current, 20) << "the first advance after a rewind stays";
    gmCall("GuiStoryAdvanceToNextState");
    EXPECT_EQ(StoryEngineDouble::current, 30) << "the next one advances";
    // A replay (kind 0) sets nothing pending.
    gmCall("GuiRewind?kind=0&event=10");
    gmCall("GuiStoryAdvanceToNextState");
    EXPECT_EQ(StoryEngineDouble::current, 20);
    EXPECT_EQ(StoryEngineDouble::calls,
              (std::vector<std::string>{"advance", "advance", "rewind 20", "advance", "replay 10",
                                        "advance"}));
    EXPECT_EQ(gmCall("GuiGetAllEvents"), "rtype=obj&event0=10&event1=20&numEvents=2"
                                         "&arr_names=event&arr_nelements=2");
}

TEST_F(GameModeStory, AResetLeavesStoryModeAndRestoresTheDefaultHooks) {
    static int resets = 0;
    GuiFlowHookSelectors selectors;
    selectors.resetToDefault = [] { ++resets; };
    GUI_setFlowHookSelectors(selectors);
    db().SetInt("SEASON_STORY_INITIALIZED", 1);
    db().SetInt("STORY/STORY_GAME_TYPE", 1);
    EXPECT_EQ(gmCall("GuiIsInSeasonMode"), "1");
    EXPECT_EQ(gmCall("GuiStoryReset"), "");
    EXPECT_EQ(db().GetInt("SEASON_STORY_INITIALIZED"), 0);
    EXPECT_EQ(db().GetInt("MAINMENU_RELOAD_ROSTERS"), 1);
    EXPECT_EQ(db().GetInt("STORY/STORY_GAME_TYPE"), -1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(gmCall("GuiIsInSeasonMode"), "0");
}

TEST_F(GameModeStory, TheStoryMatchTypeAndTheScreensFlags) {
    struct Case {
        int gameType;
        const char* victors;
        const char* victorsType;
        const char* intersquad;
    };
    const Case cases[] = {{26, "1", "1", "0"},
                          {12, "1", "1", "0"},
                          {11, "0", "0", "0"},
                          {27, "0", "0", "0"},
                          {1, "0", "0", "1"}};
    for (const Case& c : cases) {
        StoryRecord record{};
        record.gameType = c.gameType;
        record.userTeam = 21;
        record.eventId = 40;
        STORY_setUpMatch(record);
        EXPECT_EQ(gmCall("GuiGetMatchType"), std::to_string(c.gameType));
        EXPECT_EQ(gmCall("GuiIsStoryVictorsLeagueMatch"), c.victors) << c.gameType;
        EXPECT_EQ(gmCall("GuiGetVictorsLeagueMatchType"), c.victorsType) << c.gameType;
        EXPECT_EQ(gmCall("IsIntersquad"), c.intersquad) << c.gameType;
        EXPECT_EQ(gmCall("GuiGetCurrentEvent"), "40");
        EXPECT_EQ(gmCall("GuiGetCurrentTeam"), "21");
        EXPECT_EQ(gmCall("GuiGetVLUserTeamId"), "21");
    }
    gmCall("GuiSetSingleRewind?v=1");
    gmCall("GuiSetIsFirstEvent?v=5");
    EXPECT_EQ(gmCall("GuiGetSingleRewind"), "1");
    EXPECT_EQ(gmCall("GuiGetIsFirstEvent"), "5");
    // What the engine does not offer yet is refused aloud and answers nothing.
    platform_test::AlertCapture alerts;
    EXPECT_EQ(gmCall("GuiGetCurrentChapter"), "0");
    EXPECT_TRUE(alerts.saw("GuiGetCurrentChapter: the story engine's operation is not built"));
    gmCall("GuiRewind?kind=1&event=20");
    EXPECT_TRUE(alerts.saw("GuiRewind: the story engine's operation is not built"));
    db().SetInt("SEASON_STORY_INITIALIZED", 1);
    gmCall("GuiStoryAdvanceToNextState");
    EXPECT_TRUE(alerts.saw("GuiStoryAdvanceToNextState: the story engine's operation"));
}

// The generated world has a season database for league 13 only: out of the story, an advance
// tries to start a story rather than advancing, and says why it cannot for another league; for
// league 13 the story starts at its first event.
class StoryWorld : public frontend_test::WorldTest {
  protected:
    void TearDown() override {
        GUI_setStoryEngine(GuiStoryEngine{});
        WorldTest::TearDown();
    }
};

TEST_F(StoryWorld, OutOfTheStoryAnAdvanceStartsAStory) {
    StoryEngineDouble::install();
    SettingsDatabase::Instance().SetInt("OPTIONS/MYLEAGUE", 16);
    platform_test::AlertCapture alerts;
    gmCall("GuiStoryAdvanceToNextState");
    EXPECT_TRUE(StoryEngineDouble::calls.empty()) << "nothing advanced";
    EXPECT_TRUE(alerts.saw("the story of league 16 cannot start"));
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("SEASON_STORY_INITIALIZED"), 0);
    // Events completed count the story's events up to the current one.
    EXPECT_EQ(gmCall("GuiGetNumEventsCompleted"), "0");
    SettingsDatabase::Instance().SetInt("OPTIONS/MYLEAGUE", 13);
    SettingsDatabase::Instance().SetInt("OPTIONS/MYTEAM", 21);
    gmCall("GuiStoryAdvanceToNextState");
    EXPECT_TRUE(StoryEngineDouble::calls.empty()) << "a new story is not advanced";
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("SEASON_STORY_INITIALIZED"), 1);
    EXPECT_EQ(STORY_state().currentEvent, 10);
    EXPECT_EQ(STORY_state().userTeam, 21);
    STORY_resetStory();
}

// The story's entry as the screens run it: a story started, the event's match set up, then the
// owner's message names the opponent; the match simulated from the screens goes to the current
// flow hooks as the fixture's result, decided without being played. Out of a story nothing is
// simulated.
struct SimulatedResult {
    static inline int home = -1, away = -1, finished = -1;
};

TEST_F(StoryWorld, TheOwnersMessageNamesTheOpponentAndTheMatchIsSimulatedIntoTheHooks) {
    GuiFlowHookSelectors selectors;
    selectors.setResult = [](int home, int away) {
        SimulatedResult::home = home;
        SimulatedResult::away = away;
    };
    selectors.fixtureFinished = [](int played) { SimulatedResult::finished = played; };
    const GuiFlowHookSelectors saved = GUI_flowHookSelectors();
    GUI_setFlowHookSelectors(selectors);
    platform_test::AlertCapture alerts;
    EXPECT_EQ(gmCall("GuiStorySimulateMatch"), "");
    EXPECT_TRUE(alerts.saw("GuiStorySimulateMatch: no story is running"));
    EXPECT_EQ(SimulatedResult::home, -1) << "nothing simulated out of a story";

    GuiStoryEngine engine;
    engine.setUpMatch = [] { STORY_setupEventMatch(&GUI::chooseMatchKits); };
    engine.enterGamePlay = &STORY_enterStoryMatch;
    GUI_setStoryEngine(engine);
    SettingsDatabase::Instance().SetInt("OPTIONS/MYLEAGUE", 13);
    SettingsDatabase::Instance().SetInt("OPTIONS/MYTEAM", 21);
    gmCall("GuiStoryAdvanceToNextState");
    gmCall("GuiStartSeasonMode");
    EXPECT_EQ(gmCall("GuiGetCurrentEvent"), "10") << "the match set up hands its record over";
    const std::string message = gmCall("GuiGetOwnerMessage");
    const std::string opponent = LANG_getTeamName(STORY_getOpponentTeamId()).c_str();
    EXPECT_NE(STORY_getOpponentTeamId(), 0);
    EXPECT_NE(message.find("subj=" + opponent + "&"), std::string::npos) << message;
    EXPECT_EQ(message.find("not found"), std::string::npos) << message;

    const std::string reply = gmCall("GuiStorySimulateMatch");
    EXPECT_NE(reply.find("homegoals=" + std::to_string(SimulatedResult::home) + "&"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("awaygoals=" + std::to_string(SimulatedResult::away)), std::string::npos)
        << reply;
    EXPECT_EQ(SimulatedResult::finished, 0) << "decided without being played";
    // The first friendly starts 1-0 up with twenty minutes left: the simulation plays on from
    // there and says so, and the score never falls below the one the screen showed.
    EXPECT_NE(reply.find("fromMinute=70&fromHomeGoals=1&fromAwayGoals=0&fromHomeMen=11&"
                         "fromAwayMen=11"),
              std::string::npos)
        << reply;
    EXPECT_GE(SimulatedResult::home, 1) << reply;
    GUI_setFlowHookSelectors(saved);
    STORY_clearMatch();
    STORY_resetStory();
}

} // namespace
