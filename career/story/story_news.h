// The newspaper's tables of the story's league competition: the user's group (the story
// database's "newsmatchresults", type 1), with the other game of each matchday decided so that
// the user's club stands where its own points deserve, a snapshot that undoes a replayed
// matchday, and the knockout rounds of the season database with their placeholders resolved.
#pragma once

enum : int {
    NEWS_GROUP_TYPE = 1,
    NEWS_GROUP_SIZE = 4,
    NEWS_USER_PLACEHOLDER = 0,
    NEWS_OWN_LEAGUE_PLACEHOLDER = 99996, // 99996, 99997, 99998: own league teams 1-3
    NEWS_BEST_RIVAL_PLACEHOLDER = 99999,
};

struct NewsGroupRow {
    int teamId, gamesPlayed, points;
};
struct NewsKnockoutRow {
    int home, away, homeScore, awayScore;
};

void NEWS_addResult(int teamId, int points, int type);
void NEWS_addMatch(int teamA, int teamB, int goalsA, int goalsB, int type);
int NEWS_getPoints(int teamId, int type);
void NEWS_getPointsAndGames(int teamId, int type, int* points, int* games);
// 1 (top) to 4 by the user's points per game in the group.
int NEWS_getUserClass();
// The user's place were the team given extra points.
int NEWS_getUserPlace(int teamId, int extraPoints, int type);
// The user's group: his club, then the distinct opponents of the group games in event order; at
// most 4. Returns the count.
int STORY_getGroupTeams(int out[NEWS_GROUP_SIZE]);
// Decides and stores the game of the two other teams of the group on a matchday of a and b.
void NEWS_decideOtherGroupGame(int teamA, int teamB, const int* group, int count);
void NEWS_recordGroupMatch(int teamA, int teamB, int goalsA, int goalsB);
// The group table as it stood before the event, from the stored results of earlier group games.
void NEWS_rebuildGroupTable(int eventId);
// Keeps the first four rows of the group (type 1); the restore writes them back into the rows
// of those teams of the group, and nothing without a snapshot.
void NEWS_takeSnapshot();
void NEWS_restoreSnapshot();
bool NEWS_hasSnapshot();
// Forgets the snapshot (a new story, tests).
void NEWS_clearSnapshot();
// The group rows, most points first; their number (at most max).
int NEWS_getGroupTable(NewsGroupRow* out, int max);
// The table of the user's league from the story's own results: the clubs of the season's
// "ownleagueteams" (the user's club among them even where the season leaves it out), each with
// the games it played in the stored results ("storydata") and their points (3 a win, 1 a draw),
// most points first, then fewer games, then the season's order. Empty without a story. Their
// number (at most max).
int NEWS_getLeagueTable(NewsGroupRow* out, int max);
int NEWS_getBestRival();
// 1 when the current event's first-leg rows hold the story opponent, else 2.
int NEWS_getKnockoutSchedule();
// A knockout row's team with its placeholder resolved (0 when it names no team).
int NEWS_resolveTeam(int value);
// The current event's knockout rows of its schedule, placeholders resolved; the user's own game
// carries the story game's captured result. Their number (at most max).
int NEWS_getKnockoutTable(NewsKnockoutRow* out, int max);
