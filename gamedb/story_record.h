// What the season story keeps about its match in hand: the current event and its stage, the
// group table and how it would stand after each result, the owner's open objectives and the
// newest stored story match. The career fills it when it sets up a story match; commentary,
// crowd and presentation read it through the game-mode hooks (null while no story runs).
#pragma once
#include <cstdint>

enum : int { STORY_MAX_OBJECTIVES = 10 };

// Four rows of {points, games left, team id} and the row of the user's team (-1 for none).
struct StoryGroupTable {
    int32_t rows[4][3];
    int32_t userRow;
};

// One owner's objective not yet met: its kind, its value, and whether its condition holds at
// this moment of the match (the story's match counters keep the last).
struct StoryObjective {
    int32_t kind;
    int32_t value;
    int32_t holds;
};

// The newest "storydata" row, seen from the user's team.
struct StoryLastMatch {
    int32_t userGoals;
    int32_t opponentGoals;
    int32_t shots;
    int32_t saves;
    int32_t injuries; // user players with injury days out
    int32_t redCards; // user players sent off
};

struct StoryRecord {
    int32_t eventId;    // the current "storyevents" row: its id is the story's stage number
    int32_t eventFired; // the current event has fired
    int32_t gameType;   // "gametype" of the current event (the event kind of its match)
    int32_t radioEvent; // "radioevent": the base word of the story's speech context
    int32_t userTeam;
    int32_t userAway;         // the user's club plays the away side (never in game type 1)
    int32_t stageFlag;        // the stage carries its own line (a story flag)
    int32_t venue;            // 0 home, 1 away, 2 neutral ground
    int32_t earlierScores[2]; // the tie's stored scores, -1 for none
    StoryGroupTable group;
    StoryGroupTable groupAfter[3]; // the group after a win, a draw and a defeat of the user
    StoryObjective objectives[STORY_MAX_OBJECTIVES];
    int32_t objectiveCount;
    int32_t matchRecords; // stored "storydata" rows; 0 when none
    StoryLastMatch last;
    int32_t firedCondition; // the current event has a condition on which it fires
};
