// Choosing the players that story objectives and events name by description: a line of the
// club, in or out of the line-up, by ability, goals, form and appearances; the player a transfer
// event moved; the player an injury event hurt; the n-th best of a line on the pitch.
#pragma once

// Position groups by "preferredposition1".
enum StoryPositionGroup : int {
    STORY_GROUP_ANY = 0,
    STORY_GROUP_KEEPER = 1,
    STORY_GROUP_DEFENDER = 2,
    STORY_GROUP_MIDFIELDER = 3,
    STORY_GROUP_FORWARD = 4,
};

// A player of the team: group (above 4: any player of any club), starting (1 the line-up, 2
// outside it, else either), skill (1 or 3 best first, 2 weakest first), performance (1 fewest
// goals first, 2 poorest form first), appearances (1 most, 2 fewest, 3 the first with at least
// 10, 5 or 0, 4 the first with at most 10, 15 ... 30). Only available players, and players moved
// in the story only when allowed; the conditions are relaxed when nobody fits. When nobody at
// all is available the club's first linked player is named (0 for a club without players).
int STORY_choosePlayer(int teamId, int group, int starting, int skill, int performance,
                       int appearances, bool transferredAllowed);
// Entry `sequence` of the transfer event's list of one side (0 bought, 1 sold), only the
// transfers of the objective class `position` when it is not 0 and there are any; 0 past the end.
int STORY_getTransferEventPlayer(int transferEvent, int sequence, int position, int side);
// The player the event's script injured; else the user club's first linked player.
int STORY_getInjuryEventPlayer(int injuryEvent);
// Forgets the players chosen for the objectives of the event and later ones, so that they are
// chosen afresh.
void STORY_clearInterferencePlayers(int eventId);
// "appearances" of the player's statistics row; 0 without one.
int CAREER_getAppearances(int playerId);
// The n-th best (0 the best) by overall ability of the team-sheet side's players on the pitch in
// a line (0 every outfield player, 1 keeper, 2 defenders, 3 midfielders, 4 forwards); the last
// one when n is past the end; 0 when nobody is there.
int STORY_getNthBestOnPitch(int teamIndex, int line, int n);
// The line (1 keeper .. 4 forward) of a preferred position code.
int STORY_lineOfPosition(int preferredPosition);
