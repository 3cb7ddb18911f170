// The owner's messages of a story match: his objectives before it, and after it the bonus the
// match earned (result, objectives met, statistics, scaled by the difficulty). Building the bonus
// keeps the story's running score: the objectives met, the cumulative bonus, the best bonus per
// event, and the unlockable rewards evaluated against the new cumulative bonus.
#pragma once
#include <vector>

#include "system/string.h"

enum : int {
    STORY_TEXT_TRANSFER_SUBJECT = 1407,
    STORY_TEXT_OBJECTIVES_INTRO = 11001,
    STORY_TEXT_RULE = 11002,
    STORY_TEXT_BONUS_SUBJECT = 11020,
    STORY_TEXT_BONUS_BREAKDOWN = 11021,
    STORY_TEXT_PLUS = 11031,
    STORY_TEXT_MINUS = 11032,
    STORY_TEXT_BONUS_TOTAL = 11038,
};

// The bonus message. The value and description texts grow with the lines (the front end's reply
// holds 15).
struct StoryBonusMessage {
    SYSTEM::STRING to, from, subject, body;
    // Kept as the caller set it while a detour runs.
    int cumulativeBonus = 0;
    int lineCount = 0;
    std::vector<SYSTEM::STRING> values, descriptions;
};

// Kind 1 or 2 builds the objectives message anew; kind 0 gives the subject and body last built.
void STORY_getOwnerMessage(SYSTEM::STRING* to, SYSTEM::STRING* from, SYSTEM::STRING* subject,
                           SYSTEM::STRING* body, int kind);
// Builds the bonus message of the match just played and records its results. Calling it again
// for the same match records nothing twice.
void STORY_getBonusMessage(StoryBonusMessage* out);
// Records the bonus of the match just played, without its texts.
void STORY_bankFiredBonus();
// Adds the story's best cumulative bonus to the points of won seasons.
void STORY_addWonSeasonPoints();
// The owner-message cache back to empty (a new story, tests).
void STORY_resetOwnerMessage();
