// A story match's entry and its result: the tie mode and first-leg goals of the game, the
// stakes the commentary reads (the situation record), and the "storydata" row of a finished
// match with the chapter or league points it earns.
#pragma once

// Before a story match: "TIEMODE", first-leg goals, the stakes, the pre-set situation, the
// manager bank.
void STORY_enterStoryMatch();
// Fills the situation record of the coming match.
void STORY_captureMatchStakes();
// After a story match: the captured result stored (not during a detour), the scripted injury,
// the squad snapshot and the next radio event.
void STORY_recordMatchResult();

// Adds the result's points to the chapter points (game types 2 to 9 and 29) or to the league
// points (12 to 17); other games earn neither.
void STORY_addResultPoints(int gameType, int points, int* chapterPoints, int* leaguePoints);
struct StoryResultRow {
    int eventId, gameType, homeTeam, awayTeam, homeScore, awayScore;
    int chapterPoints, leaguePoints, shots, saves;
};
// Appends the "storydata" row of a played event; false (said) when the table cannot take it.
bool STORY_storeResult(const StoryResultRow& row);
