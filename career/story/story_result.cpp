/*
 * Connects a story match to the stored history in "storydata", before kick-off and after the final
 * whistle. Going in, STORY_enterStoryMatch sets the tie mode and any first-leg goals, then has
 * STORY_captureMatchStakes fill the shared situation record from earlier rows before that record
 * is handed over. Coming out, STORY_recordMatchResult turns the final score into points and
 * appends the row that later stakes are read from. For group games, three trial results are played
 * on the real "newsmatchresults" table and undone again.
 */
#include "career/story/story_result.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_news.h"
#include "career/story/story_progress.h"
#include "career/story/story_records.h"
#include "career/story/story_situation.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

namespace story_result_detail {

// The range covers the group-table types 13 to 17, the two-legged types 18 to 25, and also 12 and
// 26 at its ends.
bool isLeagueCompetition(int gameType) {
    return gameType >= 12 && gameType <= 26;
}

// The tie pair of a two-legged game type ({18, 19} .. {24, 25}); 0 for other games.
int tiePair(int gameType) {
    // Integer division joins neighbours: 20 and 21 both give 2. The + 1 keeps 0 free for games
    // outside a tie.
    return gameType >= 18 && gameType <= 25 ? (gameType - 18) / 2 + 1 : 0;
}

struct StoredGame {
    bool found = false;
    int eventId = 0, gameType = 0, homeTeam = 0, homeScore = 0, awayScore = 0;
};

// The values follow the member order of StoredGame, so a member added or moved there must be
// matched here.
StoredGame readGame(const DB::Row& row) {
    return {true,
            row.getInt("eventid"),
            row.getInt("gametype"),
            row.getInt("hometeamid"),
            row.getInt("homescore"),
            row.getInt("awayscore")};
}

// The last stored game of a two-legged tie (game types 18 to 25).
StoredGame lastTieLeg() {
    // A later row overwrites an earlier one, so the last one visited remains; without such a row,
    // found stays false.
    StoredGame last;
    const DB::FieldGreaterEqual from("gametype", 18);
    const DB::FieldLessEqual to("gametype", 25);
    const DB::And legs(from, to);
    STORYDB_forEach(STORYDB_STORY, "storydata", &legs,
                    [&](const DB::Row& row) { last = readGame(row); });
    return last;
}

// 0 win, 1 draw, 2 defeat of the user in the event's first stored result.
int storedOutcome(int eventId) {
    StoredGame first;
    const DB::FieldEquals of("eventid", eventId);
    STORYDB_forEach(
        STORYDB_STORY, "storydata", &of, [&](const DB::Row& row) { first = readGame(row); }, 1);
    // An event without a stored row leaves both scores at 0 and so reads as a draw.
    if (first.homeScore == first.awayScore) return 1;
    // In game type 1 the home score counts as the user's, whatever the home team id. Elsewhere a
    // 1-3 under another club's home id gives own 3 and other 1, a win.
    const bool away =
        STORY_getEventField(eventId, "gametype") != 1 && first.homeTeam != STORY_state().userTeam;
    const int own = away ? first.awayScore : first.homeScore;
    const int other = away ? first.homeScore : first.awayScore;
    return own > other ? 0 : 2;
}

struct GroupRow {
    int id, teamId, points, gamesPlayed, type;
};

// "newsmatchresults", most points first (ties in table order).
std::vector<GroupRow> groupRows() {
    std::vector<GroupRow> rows;
    STORYDB_forEach(STORYDB_STORY, "newsmatchresults", nullptr, [&](const DB::Row& row) {
        rows.push_back({row.getInt("id"), row.getInt("teamid"), row.getInt("points"),
                        row.getInt("gamesplayed"), row.getInt("type")});
    });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const GroupRow& a, const GroupRow& b) { return a.points > b.points; });
    return rows;
}

// The table in the situation's form; rows past the four the record holds are left out.
void fillTable(const std::vector<GroupRow>& rows, int (*table)[3]) {
    // Six games make a full group: a team with 4 played shows 2 left. Entries without a row keep
    // what they held.
    for (size_t i = 0; i < rows.size() && i < 4; ++i) {
        table[i][0] = rows[i].points;
        table[i][1] = 6 - rows[i].gamesPlayed;
        table[i][2] = rows[i].teamId;
    }
}

// Records the group as it stands and as it would stand after three possible results of this match.
// A trial goes into the real table, the sorted outcome is copied to its own block of four rows,
// and the table is put back before the next trial, so the trials do not add up.
void captureGroupTables(StorySituation& sit) {
    const StoryGame& g = STORY_game();
    const int user = STORY_state().userTeam;
    const std::vector<GroupRow> now = groupRows();
    if (now.empty()) return;
    fillTable(now, sit.group);
    const int opponentTeam = g.homeTeam == user ? g.awayTeam : g.homeTeam;
    for (size_t i = 0; i < now.size() && i < 4; ++i) {
        // These indexes follow the order sorted by points, the same as in sit.group; a team
        // outside the first four rows leaves its index unchanged.
        if (now[i].teamId == user) sit.userRow = int(i);
        if (now[i].teamId == opponentTeam) sit.next = int(i);
    }
    const int opponent = STORY_getOpponentTeamId();
    // Goals of the user and the opponent. The block number matches the codes of storedOutcome: 0
    // win, 1 draw, 2 defeat.
    static const int kGoals[3][2] = {{2, 0}, {0, 0}, {0, 2}};
    for (int k = 0; k < 3; ++k) {
        NEWS_recordGroupMatch(user, opponent, kGoals[k][0], kGoals[k][1]);
        fillTable(groupRows(), &sit.rows[4 * k]);
        // Back as it was, row by row, by team; a row the trial result added goes again.
        for (const GroupRow& r : now)
            STORYDB_update(
                STORYDB_STORY, "newsmatchresults", DB::FieldEquals("teamid", r.teamId),
                {{"points", r.points}, {"gamesplayed", r.gamesPlayed}, {"type", r.type}});
        // groupRows returns a copy, so deleting from the table does not disturb this loop.
        for (const GroupRow& r : groupRows()) {
            const bool kept = std::any_of(now.begin(), now.end(),
                                          [&](const GroupRow& o) { return o.teamId == r.teamId; });
            if (!kept)
                STORYDB_delete(STORYDB_STORY, "newsmatchresults", DB::FieldEquals("id", r.id));
        }
    }
}

} // namespace story_result_detail

namespace stres = story_result_detail;

void STORY_enterStoryMatch() {
    const int event = STORY_state().currentEvent;
    SettingsDatabase& settings = SettingsDatabase::Instance();
    // A value of 2 marks the second leg, which needs the first leg's row from
    // STORY_recordMatchResult.
    if (STORY_getEventField(event, "firedcondition") == 2) {
        settings.SetInt("TIEMODE", 4);
        const stres::StoredGame leg = stres::lastTieLeg();
        TeamSheet* sheet = TEAMSHEET_get();
        if (!leg.found) {
            std::fprintf(stderr,
                         "story: event %d is a second leg without a stored first leg; "
                         "it starts level\n",
                         event);
            sheet->teams[0].firstLegGoals = 0;
            sheet->teams[1].firstLegGoals = 0;
        } else {
            // The sides swap between the legs.
            sheet->teams[1].firstLegGoals = leg.homeScore;
            // After a first leg that ended 2-1, teams[1], at home then, carries 2 and teams[0]
            // carries 1.
            sheet->teams[0].firstLegGoals = leg.awayScore;
        }
    } else {
        settings.SetInt("TIEMODE", STORY_game().gameType == 26 ? 1 : 0);
    }
    STORY_captureMatchStakes();
    STORY_applyEventSituation();
    STORY_game().managerBank = STORY_getEventField(event, "managerbank");
    // The match and its commentary read the stakes just captured.
    STORY_handOverMatchRecord();
}

// Works from games already stored, so it has to run before this match's own row is added;
// afterwards the last row would be the match itself. A -1 in values means that no earlier game
// applies.
void STORY_captureMatchStakes() {
    StorySituation& sit = STORY_situation();
    const StoryGame& g = STORY_game();
    const int event = STORY_state().currentEvent;
    sit.mode = g.gameType;
    sit.value = event;
    const int next = STORY_getEventField(event, "sucessbranch");
    // A branch of 0 means no following event, so its game type is not looked up.
    sit.firstFlag = next != 0 && stres::isLeagueCompetition(STORY_getEventField(next, "gametype"));
    sit.values[0] = -1;
    stres::StoredGame last;
    STORYDB_forEach(STORYDB_STORY, "storydata", nullptr,
                    [&](const DB::Row& row) { last = stres::readGame(row); });
    if (last.found && stres::isLeagueCompetition(last.gameType))
        sit.values[0] = stres::storedOutcome(last.eventId);
    sit.values[1] = sit.values[2] = -1;
    const stres::StoredGame leg = stres::lastTieLeg();
    const int pair = stres::tiePair(g.gameType);
    // Type 21 after a stored type 20 is pair 2 on both sides and gets the first-leg score. Type 20
    // after a stored 19 compares 2 with 1 and keeps -1.
    if (pair != 0 && leg.found && stres::tiePair(leg.gameType) == pair) {
        sit.values[1] = leg.homeScore;
        sit.values[2] = leg.awayScore;
    }
    sit.firedCondition = STORY_getEventField(event, "firedcondition") != 0;
    if (g.gameType >= 13 && g.gameType <= 17) stres::captureGroupTables(sit);
}

// Adds to the totals the caller has loaded instead of replacing them, and touches at most one of
// the two.
void STORY_addResultPoints(int gameType, int points, int* chapterPoints, int* leaguePoints) {
    if ((gameType >= 2 && gameType <= 9) || gameType == 29)
        *chapterPoints += points;
    else if (gameType >= 12 && gameType <= 17)
        *leaguePoints += points;
}

bool STORY_storeResult(const StoryResultRow& r) {
    return STORYDB_insert(STORYDB_STORY, "storydata", "id",
                          STORYDB_nextId(STORYDB_STORY, "storydata"),
                          {{"eventid", r.eventId},
                           {"gametype", r.gameType},
                           {"hometeamid", r.homeTeam},
                           {"awayteamid", r.awayTeam},
                           {"homescore", r.homeScore},
                           {"awayscore", r.awayScore},
                           {"chapterpoints", r.chapterPoints},
                           {"leaguepoints", r.leaguePoints},
                           {"numshots", r.shots},
                           {"numsaves", r.saves}});
}

// STORY_captureFinalResult has to come first, because the points and the stored row are built from
// the final goals.
void STORY_recordMatchResult() {
    StoryGame& g = STORY_game();
    STORY_captureFinalResult(g.matchUnfinished);
    if (STORY_state().movedOn) return;
    // Level goals are settled before the winner is asked for, so a draw cannot fall through to 0.
    const int points = g.finalHomeGoals == g.finalAwayGoals ? 1
                       : STORY_didUserWinFinalResult()      ? 3
                                                            : 0;
    int chapter = 0, league = 0;
    // The row stores the points held so far plus this match's: 7 chapter points and a win in game
    // type 5 are stored as 10.
    STORY_getStoryPoints(&chapter, &league);
    const int event = STORY_state().currentEvent;
    const int type = STORY_getEventField(event, "gametype");
    STORY_addResultPoints(type, points, &chapter, &league);
    STORY_storeResult({event, type, g.homeTeam, g.awayTeam, g.finalHomeGoals, g.finalAwayGoals,
                       chapter, league, g.userShotAttempts, g.userSaves});
    // The injury is applied before the snapshot, so the squad is recorded after it.
    STORY_applyEventInjury();
    STORY_snapshotPlayerStats();
    STORY_prepareNextRadioEvent();
}
