/*
 * Connects the menus to the season story: starting, entering, advancing, simulating, rewinding and
 * resetting it, and listing its events and rewards. Some natives ask the story's functions
 * directly, while others go through gEngine, a replaceable table of operations in which an entry
 * may be missing and is then refused with a message. The setting SEASON_STORY_INITIALIZED tells
 * whether a story is running, and the advance and simulate natives test it before anything else. A
 * rewind leaves a flag that the next advance consumes, and the radio is started and stopped along
 * with these steps.
 */
#include "frontend/natives/story_natives.h"

#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/frontend_misc_natives.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"

#include "audio/audio.h"
#include "audio/commentary/match_audio.h"
#include "audio/music/radio_station.h"
#include "career/career_services.h"
#include "career/career_state.h"
#include "career/resultsim/result_simulator.h"
#include "career/resultsim/team_sheet_sim.h"
#include "career/story/story_situation.h"
#include "career/story/story_engine.h"
#include "career/story/story_newspaper.h"
#include "career/story/story_unlocks.h"
#include "career/story/story_teams.h"
#include "career/story_match.h"
#include "career/tournament_queries.h"
#include "gamedb/db_database.h"
#include "gamedb/team_sheet.h"
#include "platform/error.h"
#include "system/settings_database.h"

namespace story_natives_detail {

// The story engine's operations that are built; the rest stay missing and refuse aloud.
GuiStoryEngine builtEngine() {
    // Not set here are enterGamePlay, advanceToNextState, rewindToEvent and debugAdvanceToEvent;
    // they work only once GUI_setStoryEngine supplies them.
    GuiStoryEngine e;
    e.setUpMatch = [] { STORY_setupEventMatch(&GUI::chooseMatchKits); };
    e.currentChapter = &STORY_getCurrentChapter;
    e.currentChapterNumber = &STORY_getCurrentChapterNumber;
    e.isCurrentEventFired = &STORY_isCurrentEventFired;
    e.totalHighScore = &STORY_getTotalHighScore;
    e.totalBonus = &STORY_getTotalBonus;
    e.replayEvent = &STORY_replayEvent;
    // STORY_EVENT_LIST_MAX is the capacity told to the story, so it must not exceed the 50 ints
    // that GuiGetAllEvents passes in.
    e.eventIds = [](int* ids) { return STORY_getPlayedEvents(ids, STORY_EVENT_LIST_MAX); };
    return e;
}
// Filled during static initialization. That does not depend on other globals being ready, because
// only function addresses are stored and nothing of the story is called.
GuiStoryEngine gEngine = builtEngine();

// The screens' flags: process-wide, never saved.
struct StoryFlags {
    // singleRewind and firstEvent are merely kept for the screens, which set and read them through
    // the natives. rewindPending does steer this code: GuiRewind sets it and the next
    // GuiStoryAdvanceToNextState clears it.
    int singleRewind = 0;
    int firstEvent = 0;
    bool rewindPending = false;
};
StoryFlags gFlags;

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

// True when the engine offers the operation; else the native is refused aloud.
template <typename Operation> bool offered(Operation operation, const char* native) {
    // A template because the operations have different signatures. It only tests and reports; the
    // caller makes the call, and only after true.
    if (operation) return true;
    PRINT_channel(PRINT_CHANNEL_ALERT,
                  "GUI - %s: the story engine's operation is not built; nothing done\n", native);
    return false;
}

// What the radio's presenter is told of the story's situation.
class StoryRadioContext final : public Audio::RadioContextProvider {
  public:
    // The context has no state of its own, so a fresh object is a full copy; whoever asked for it
    // receives the allocation.
    RadioContextProvider* Copy() const override { return new StoryRadioContext(); }
    // Read from the story at each call, so the station's copy reports the present situation and
    // not the one at the radio's start.
    int32_t Value() const override { return STORY_getSpeechContextFlags(); }
};

void startRadio() {
    // The station keeps its own copy of the context.
    const StoryRadioContext context;
    Audio::RadioStation::Start(&context);
}

void stopRadio() {
    if (Audio::RadioStation::IsOn()) Audio::RadioStation::Stop(0);
}

void installMatchSummaryHooks() {
    // The selector may be absent. The story then still runs, and only the return to the menus
    // after a match differs.
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    if (hooks.matchSummary)
        hooks.matchSummary();
    else
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - the match summary's flow hooks are not built; story matches return "
                      "to the menus as other matches do\n");
}

bool isVictorsLeague(int gameType) {
    // Both ends are included: 12 and 26 are such matches, 11 and 27 are not.
    return gameType >= 12 && gameType <= 26;
}

} // namespace story_natives_detail

namespace snd = story_natives_detail;

void GUI_setStoryEngine(const GuiStoryEngine& engine) {
    // Replaces the whole table. An operation left empty in the new one is refused from then on,
    // even if it was built before; to change a single entry, copy GUI_storyEngine(), alter the
    // copy and set it.
    snd::gEngine = engine;
}

const GuiStoryEngine& GUI_storyEngine() {
    return snd::gEngine;
}

void GUI_resetStoryFlags() {
    // Also drops a pending rewind, so the next advance really advances.
    snd::gFlags = snd::StoryFlags{};
}

namespace GUI {

bool startSeasonStory() {
    SettingsDatabase& db = snd::settings();
    const int team = db.GetIntDefault("OPTIONS/MYTEAM", 0);
    const int league = db.GetIntDefault("OPTIONS/MYLEAGUE", 0);
    // The league and team come from the settings, 0 if unset. On failure the function leaves
    // before marking a story as running, so the next GuiStoryAdvanceToNextState tries to start
    // again.
    if (!STORY_startNew(league, team)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - the story of league %d cannot start: its season database did not "
                      "load\n",
                      league);
        return false;
    }
    enterSeasonStory(league, team);
    snd::installMatchSummaryHooks();
    db.SetInt("SEASON_STORY_INITIALIZED", 1);
    UNLOCK_init();
    UNLOCK_clearSelections();
    return true;
}

// Puts the menus into a story for the given league and team without creating one: STORY_startNew
// is the caller's business. Both ids are written back to the settings so that these agree with the
// story entered.
void enterSeasonStory(int leagueId, int teamId) {
    SettingsDatabase& db = snd::settings();
    db.SetInt("OPTIONS/MYTEAM", teamId);
    db.SetInt("OPTIONS/MYLEAGUE", leagueId);
    snd::installMatchSummaryHooks();
    db.SetInt("SEASON_STORY_INITIALIZED", 1);
    // On this path the radio plays only if the RADIO setting is present and not 0.
    if (db.GetIntDefault("RADIO", 0) != 0) snd::startRadio();
    UNLOCK_init();
    // Rewards selected earlier are not carried into the story being entered.
    UNLOCK_clearSelections();
}

} // namespace GUI

void GuiStartSeasonMode() {
    if (snd::offered(snd::gEngine.setUpMatch, "GuiStartSeasonMode")) snd::gEngine.setUpMatch();
}

void GuiEnterSeasonGamePlay() {
    if (snd::offered(snd::gEngine.enterGamePlay, "GuiEnterSeasonGamePlay"))
        snd::gEngine.enterGamePlay();
}

void GuiStoryHackAdvanceToState(int eventId) {
    if (snd::offered(snd::gEngine.debugAdvanceToEvent, "GuiStoryHackAdvanceToState"))
        snd::gEngine.debugAdvanceToEvent(eventId);
}

int GuiGetCurrentEvent() {
    return STORY_getCurrentEventId();
}

int GuiGetCurrentChapter() {
    // The entry is copied once, so the pointer tested is the one called. A missing operation gives
    // 0, which the caller cannot tell from a real 0; the natives below follow the same pattern.
    const auto op = snd::gEngine.currentChapter;
    return snd::offered(op, "GuiGetCurrentChapter") ? op() : 0;
}

int GuiGetCurrentChapterNumber() {
    const auto op = snd::gEngine.currentChapterNumber;
    return snd::offered(op, "GuiGetCurrentChapterNumber") ? op() : 0;
}

bool GuiStoryIsFired() {
    const auto op = snd::gEngine.isCurrentEventFired;
    // False means either not fired or no such operation; the && keeps a missing one from being
    // called.
    return snd::offered(op, "GuiStoryIsFired") && op();
}

int GuiGetTotalHighScore() {
    const auto op = snd::gEngine.totalHighScore;
    return snd::offered(op, "GuiGetTotalHighScore") ? op() : 0;
}

int GuiGetTotalBonus() {
    const auto op = snd::gEngine.totalBonus;
    return snd::offered(op, "GuiGetTotalBonus") ? op() : 0;
}

int GuiGetVLUserTeamId() {
    return STORY_getUserTeamId();
}

int GuiGetStoryUserTeamSide() {
    // 0 is the home side and 1 the away side, the same order as the team sheet's teams.
    return STORY_isUserTeamAway() ? 1 : 0;
}

int GuiGetMatchType() {
    return STORY_getEventGameType();
}

bool GuiIsStoryVictorsLeagueMatch() {
    return snd::isVictorsLeague(STORY_getEventGameType());
}

int GuiGetVictorsLeagueMatchType() {
    return snd::isVictorsLeague(STORY_getEventGameType()) ? 1 : 0;
}

bool IsIntersquad() {
    return STORY_getEventGameType() == 1;
}

void GUI_startStoryRadio() {
    snd::startRadio();
}

int GuiGetSingleRewind() {
    return snd::gFlags.singleRewind;
}

void GuiSetSingleRewind(int value) {
    snd::gFlags.singleRewind = value;
}

int GuiGetIsFirstEvent() {
    return snd::gFlags.firstEvent;
}

void GuiSetIsFirstEvent(int value) {
    snd::gFlags.firstEvent = value;
}

// Does one of three things: starts a story if none is running, absorbs the call after a rewind, or
// moves the story on. Only the last needs the engine's advance operation.
void GuiStoryAdvanceToNextState() {
    if (snd::settings().GetIntDefault("SEASON_STORY_INITIALIZED", 0) != 1) {
        // Starting counts as the whole step: the new story is not advanced in the same call.
        GUI::startSeasonStory();
        return;
    }
    // A rewind has already put the story on the event wanted.
    if (snd::gFlags.rewindPending) {
        // Cleared at once so that a single advance is absorbed. After a rewind to event 40 the
        // first call stays on 40 and the second moves on.
        snd::gFlags.rewindPending = false;
        return;
    }
    if (!snd::offered(snd::gEngine.advanceToNextState, "GuiStoryAdvanceToNextState")) return;
    snd::gEngine.advanceToNextState();
    // Replaying an event stops the radio, so it may be off here; a station already on is left
    // playing.
    if (!Audio::RadioStation::IsOn()) snd::startRadio();
}

// Plays the story's coming match without the pitch: sets up the team sheet, enters the match,
// simulates into the sheet, replies with final and starting figures, then reports the result
// through the flow hooks. When it refuses early, no field of the reply is set.
void GuiStorySimulateMatch(GuiResultHandle& result) {
    if (snd::settings().GetIntDefault("SEASON_STORY_INITIALIZED", 0) != 1) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiStorySimulateMatch: no story is running; nothing simulated\n");
        return;
    }
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    // Checked before the team sheet is touched, since without this hook the result could not be
    // recorded.
    if (!hooks.setResult) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiStorySimulateMatch: the game flow's result hook is not installed; "
                      "the story's match is not simulated\n");
        return;
    }
    // The event's teams into the team sheet, the simulator's result into it, and the story's
    // hooks record it as they record a match played to its end. A match that starts part-way is
    // played on from its situation (minute, score, the men sent off), and the reply says so.
    GuiInitializeDodaz();
    // The match is entered as a played one is (its tie rule, first leg, stakes and situation),
    // so that the simulation starts where the match would.
    if (snd::offered(snd::gEngine.enterGamePlay, "GuiStorySimulateMatch"))
        snd::gEngine.enterGamePlay();
    TeamSheet* sheet = TEAMSHEET_get();
    const ResultSim::SimStart start = STORY_simulationStart();
    ResultSim::ResultSimulator simulator;
    // Read only after the match has been entered, because entering it settles the tie rule.
    const int tieKind = ResultSim::tieKindForSetting(snd::settings().GetIntDefault("TIEMODE", 0));
    // The final score is left in the sheet's stats, from where the reply and the result hook take
    // it. First-leg goals are passed home team first.
    ResultSim::playTeamSheet(sheet, simulator, ResultSim::FREE, tieKind,
                             sheet->teams[0].firstLegGoals, sheet->teams[1].firstLegGoals, &start);
    // Rebuilds the score and men at the starting minute from the event lists. One goal by team 0,
    // two by team 1 and a sending-off for team 0 give 1-2 with 10 men against 11. Without events
    // it is 0-0 and 11 each.
    int startGoals[2] = {0, 0}, startMen[2] = {11, 11};
    for (const ResultSim::SimStart::Event& e : start.goals)
        ++startGoals[e.team == 1 ? 1 : 0];
    for (const ResultSim::SimStart::Event& e : start.sendingsOff)
        --startMen[e.team == 1 ? 1 : 0];
    result.Field("homegoals").SetInt(sheet->teams[0].stats.goals);
    result.Field("awaygoals").SetInt(sheet->teams[1].stats.goals);
    result.Field("fromMinute").SetInt(start.minute);
    result.Field("fromHomeGoals").SetInt(startGoals[0]);
    result.Field("fromAwayGoals").SetInt(startGoals[1]);
    result.Field("fromHomeMen").SetInt(startMen[0]);
    result.Field("fromAwayMen").SetInt(startMen[1]);
    // The result is given first, so that it is known when the fixture is reported finished. That
    // second hook is optional.
    hooks.setResult(sheet->teams[0].stats.goals, sheet->teams[1].stats.goals);
    if (hooks.fixtureFinished) hooks.fixtureFinished(0);
}

// A kind other than 0 rewinds the story to the event and makes the next advance stay there. Kind 0
// replays the event, sets no flag and stops the radio.
void GuiRewind(int kind, int eventId) {
    if (kind != 0) {
        if (!snd::offered(snd::gEngine.rewindToEvent, "GuiRewind")) return;
        // Set only after the operation is known to exist; a refused rewind must not swallow the
        // next advance.
        snd::gFlags.rewindPending = true;
        snd::gEngine.rewindToEvent(eventId);
        return;
    }
    if (!snd::offered(snd::gEngine.replayEvent, "GuiRewind")) return;
    snd::gEngine.replayEvent(eventId);
    snd::stopRadio();
}

void GuiStoryReset() {
    SettingsDatabase& db = snd::settings();
    // With this at 0 the next GuiStoryAdvanceToNextState starts a new story, and
    // GuiStorySimulateMatch refuses.
    db.SetInt("SEASON_STORY_INITIALIZED", 0);
    db.SetInt("MAINMENU_RELOAD_ROSTERS", 1);
    db.SetInt("STORY/STORY_GAME_TYPE", -1);
    STORY_resetStory();
    STORY_clearMatch();
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    // Starting or entering a story asks for the match summary's hooks; leaving it asks for the
    // default ones in their place.
    if (hooks.resetToDefault)
        hooks.resetToDefault();
    else
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - no default flow hooks are installed\n");
    snd::stopRadio();
}

int GuiGetNumEventsCompleted() {
    REDUX::Database* story = STORY_getStoryDatabase();
    // Without a loaded story database there is nothing to count, and the answer is 0.
    if (!story || !story->isLoaded()) return 0;
    GuiQueryRows rows(story->getInterface(), "storyevents");
    // The current event is counted too: with ids 1 to 10 and current event 4 the result is 4.
    rows.query().where(DB::FieldLessEqual("id", STORY_getCurrentEventId()));
    return rows.count();
}

void GuiGetAllEvents(GuiResultHandle& result) {
    const auto op = snd::gEngine.eventIds;
    if (!snd::offered(op, "GuiGetAllEvents")) return;
    constexpr int kMaxEvents = 50;
    int ids[kMaxEvents] = {};
    int n = op(ids);
    // The buffer holds 50 events: an engine that counts more gives no more than that.
    if (n > kMaxEvents) n = kMaxEvents;
    // A negative count is treated as none, so "numEvents" always matches the "event" fields
    // written.
    if (n < 0) n = 0;
    for (int i = 0; i < n; ++i)
        result.Field("event", i).SetInt(ids[i]);
    result.Field("numEvents").SetInt(n);
}

void GuiGetUnlockablesList(GuiResultHandle& result) {
    const UnlockList& list = *UNLOCK_init();
    const int n = list.count();
    // -1 stands when no reward is new. Otherwise the loop overwrites it, and the last new one
    // wins: with 2 and 5 new the field ends as 5.
    result.Field("newUnlockableIndex").SetInt(-1);
    result.Field("numberOfUnlockables").SetInt(n);
    for (int i = 0; i < n; ++i) {
        UnlockEntry e;
        list.getEntry(i, &e);
        result.Field("title", i).SetString(e.title);
        result.Field("description", i).SetString(e.description);
        result.Field("unlockableType", i).SetInt(e.kind);
        result.Field("unlocked", i).SetByte(e.unlocked ? 1 : 0);
        result.Field("selected", i).SetInt(UNLOCK_isSelected(i) ? 1 : 0);
        result.Field("points", i).SetInt(e.points);
        if (e.isNew) result.Field("newUnlockableIndex").SetInt(i);
    }
}

void GuiActivateUnlockables(const GuiCommaList& selection, int count) {
    const UnlockList& list = *UNLOCK_init();
    // The count comes from the menus and is cut to the list's length, so that select is not given
    // an index past the end.
    if (count > list.count()) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiActivateUnlockables: %d rewards given, the list holds %d; the "
                      "rest are ignored\n",
                      count, list.count());
        count = list.count();
    }
    // Items are matched to rewards by place, and any nonzero item selects. Rewards from `count`
    // onward keep their state: with 3 items for a list of 5, the last two are not touched.
    for (int i = 0; i < count; ++i)
        list.select(i, selection.intItem(i) != 0 ? 1 : 0);
}
