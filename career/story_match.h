// The season story's record of the match it sets up (gamedb/story_record.h): the story engine
// hands it over before the match; the game-mode hooks give it to commentary and presentation.
#pragma once

struct StoryRecord;

// Takes the record of the coming story match (copied whole; objectives beyond the limit are
// dropped, a negative count is none).
void STORY_setUpMatch(const StoryRecord& record);
// No story match any more (story reset, leaving the story).
void STORY_clearMatch();
// The record of the story match set up, or null.
const StoryRecord* STORY_getMatchRecord();
// The story's match counters say whether an open objective's condition holds right now; false
// for an index outside the open objectives.
bool STORY_setObjectiveHolds(int index, bool holds);

int STORY_getCurrentEventId();
int STORY_getUserTeamId();
