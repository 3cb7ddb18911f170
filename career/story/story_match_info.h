// What the front end shows before a story match: the event, the kind of game, the date, the two
// teams and, for a match that starts from a pre-set situation, its score, clock, restart, and the
// cards and goals already given, listed per side by minute (choosing their players).
#pragma once
#include <vector>

#include "career/situation_events.h"
#include "system/string.h"

enum : int {
    STORY_TEXT_RESTART = 11055,
    STORY_TEXT_CLOCK_SUFFIX = 11056,
    // The situation table's goal and card columns (goal0..goal4, card0..card4).
    STORY_SITUATION_GOAL_FIELDS = 5,
    STORY_SITUATION_CARD_FIELDS = 5,
};

struct StoryMatchInfo {
    SYSTEM::STRING eventName;
    int leagueFlag = 0; // 1 for a game type of the league competition (12..26)
    SYSTEM::STRING gameTypeName, date;
    SYSTEM::STRING homeName, homeScore, awayName, awayScore;
    // The caller's texts stay when the situation names no half (clock) or no side in possession
    // (description); the clock always ends with its suffix text.
    SYSTEM::STRING clock, description;
    // Each list ordered by minute and closed by one record of kind 0.
    std::vector<SituationEvent> homeEvents, awayEvents;
    int homeTeamId = 0, awayTeamId = 0;
};

// Fills the information of the current event. Goals beyond the situation's goal columns are
// refused (said on the standard error), never read.
void STORY_getMatchInfo(StoryMatchInfo* info);
