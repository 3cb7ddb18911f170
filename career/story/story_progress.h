// Moving through the story: the branch taken when the user leaves an event, the reload of the
// new event with the days that pass before it, the look-ahead to the next event's radio after a
// match, and the test command that plays the story forward to a chosen event.
#pragma once

// What the passing of days does to the squads (the season's services): fatigue of a club's fit
// players recovers, and every injury counts down. Installed by the layer that owns them.
struct StoryTimeHooks {
    void (*recoverTeamFatigue)(int days, int teamId) = nullptr;
    void (*countDownInjuries)(int days) = nullptr;
};
void STORY_setTimeHooks(const StoryTimeHooks& hooks);

// The user stays on an event decided by a win (branch code 21) at most this many results of it;
// then the event counts as failed, so that an event that cannot be won does not hold the story.
enum : int { STORY_WIN_ATTEMPTS = 3 };

// Moves the current event by its branch; event 500 and above stay. A branch that names an event
// the story does not have is refused (said on the standard error) and the event stays.
void STORY_advanceEvent();
// The radio event of the event that follows the current one; the current event is kept.
void STORY_prepareNextRadioEvent();
// The whole move: advance, the story match cleared and the new event loaded, and the days
// between the two games passed for the two clubs of the last game.
void STORY_advanceToNextState();
// Test command: every event of a decade below target / 10 is played as a 2-0 win of the user's
// side (a transfer-market event completes its transfers) and left. Stops, saying so, when an
// event does not move.
void STORY_skipToEvent(int targetEvent);
