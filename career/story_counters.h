// The counters the story's objectives ask of a match in progress or just played: goals by time,
// side and player, bookings, possession, positions, ratings and minutes, and the preset of a
// match that starts part-way. Side 0 is the home side, 1 the away side.
#pragma once

int STORY_countGoalsUntilMinute(int minute, int side);
int STORY_countGoalsAfterMinute(int minute, int side);
int STORY_countSubstituteGoals(int side);
int STORY_getPossession(int side);
// Effective position of the player on either sheet (team 0 first); 33 when on neither.
int STORY_getPlayerPosition(int playerId);
// 0 or 1; 0 when on neither sheet.
int STORY_getPlayerSide(int playerId);
// Players of the side with at least n goals.
int STORY_countPlayersWithGoals(int side, int n);
int STORY_countGoalsByPlayer(int playerId);
// Seconds of the side's first goal; 0 when it has not scored.
int STORY_getFirstGoalTime(int side);
// The player's bookings of one colour (red 1, yellow 0).
int STORY_countBookings(int playerId, int red);
// The player's slot in his side; 1 when he is on neither sheet.
int STORY_getPlayerSlot(int playerId);
// Form band of the player's match; 0 when he is off the pitch and the bench.
int STORY_getPlayerRating(int playerId);
// The lowest form band over all 18 slots of the side, empty and unused ones included.
int STORY_getLowestRating(int side);
// Minutes played; 1 for a starter of a match left unfinished; 0 when on neither sheet.
int STORY_getPlayerMinutes(int playerId);
int STORY_getPlayerStatusBit(int playerId);
// Adds the score and the user's cards of a preset situation ("SITUATION/...") unless
// "SITUATION/DEBUG" is set.
void STORY_readSituationPreset(int* userGoals, int* opponentGoals, int* yellowCount, int* redCount);
