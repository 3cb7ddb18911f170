// The season story's front-end side: the natives the story screens call to start, enter,
// advance, rewind and reset the story and to read its current event, match type and totals, the
// test whether the story runs, and the small flags the screens keep between calls.
#pragma once

class GuiResultHandle;
class GuiCommaList;

// The story engine's operations that the natives drive beyond what career code offers today
// (events, branches, rewinds, totals). The engine installs them as it is built; a native whose
// operation is missing refuses with an error line naming it and changes nothing.
struct GuiStoryEngine {
    void (*setUpMatch)() = nullptr;
    void (*enterGamePlay)() = nullptr;
    void (*debugAdvanceToEvent)(int eventId) = nullptr;
    int (*currentChapter)() = nullptr;
    int (*currentChapterNumber)() = nullptr;
    bool (*isCurrentEventFired)() = nullptr;
    int (*totalHighScore)() = nullptr;
    int (*totalBonus)() = nullptr;
    // Follows the current event's branch to the next event and loads it.
    void (*advanceToNextState)() = nullptr;
    // The story as it was before the event, the event current.
    void (*rewindToEvent)(int eventId) = nullptr;
    // The event current again for a replay.
    void (*replayEvent)(int eventId) = nullptr;
    // Fills at most 50 event ids; their number.
    int (*eventIds)(int* ids) = nullptr;
};
void GUI_setStoryEngine(const GuiStoryEngine& engine);
// The engine the natives use now (at start, the operations the front end reaches itself).
const GuiStoryEngine& GUI_storyEngine();

namespace GUI {
// A new story for the league and club chosen in the options; false (with the reason on the
// error channel) when it cannot start.
bool startSeasonStory();
// The front end enters story mode for the league and club (the story start calls it).
void enterSeasonStory(int leagueId, int teamId);
} // namespace GUI

// Tunes the story's radio station in, telling it the story's situation.
void GUI_startStoryRadio();

// The screens' flags back to their start values (tests).
void GUI_resetStoryFlags();

void GuiStartSeasonMode();
void GuiEnterSeasonGamePlay();
void GuiStoryHackAdvanceToState(int eventId);
int GuiGetCurrentEvent();
int GuiGetCurrentChapter();
int GuiGetCurrentChapterNumber();
bool GuiStoryIsFired();
int GuiGetTotalHighScore();
int GuiGetTotalBonus();
int GuiGetVLUserTeamId();
int GuiGetStoryUserTeamSide();
int GuiGetMatchType();
bool GuiIsStoryVictorsLeagueMatch();
int GuiGetVictorsLeagueMatchType();
bool IsIntersquad();
int GuiGetSingleRewind();
void GuiSetSingleRewind(int value);
int GuiGetIsFirstEvent();
void GuiSetIsFirstEvent(int value);
void GuiStoryAdvanceToNextState();
// The current event's match decided by the result simulator without being played, and recorded
// by the story's flow hooks as a played match is ("homegoals", "awaygoals"); refused aloud when
// no story runs.
void GuiStorySimulateMatch(GuiResultHandle& result);
void GuiRewind(int kind, int eventId);
void GuiStoryReset();
int GuiGetNumEventsCompleted();
void GuiGetAllEvents(GuiResultHandle& result);
// The story's unlockable rewards, rebuilt, as the rewards screen lists them.
void GuiGetUnlockablesList(GuiResultHandle& result);
// Selects (any number but 0) or clears each of the first count rewards for the coming matches.
void GuiActivateUnlockables(const GuiCommaList& selection, int count);
