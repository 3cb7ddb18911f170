/*
 * Keeps the player records that let the story be rewound, and carries out scripted injuries.
 * Snapshots copy the squad's statistics from the game database into story tables under the current
 * event, and for a few listed events the opponent's as well. A rewind writes earlier snapshots
 * back, undoes transfers, deletes the later progress and loads the chosen event anew. The
 * restoring steps read tables that the deletion cuts down, so they have to stay before it. A
 * scripted injury goes both into the player's statistics and into a story table.
 */
#include "career/story/story_records.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_news.h"
#include "career/story/story_players.h"
#include "career/story_match.h"
#include "career/transfer/transfer_lists.h"
#include "career/transfer/transfer_market.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"

namespace story_records_detail {

// The events whose opponent's records are kept too: he is met again.
constexpr int kOpponentEvents[] = {150, 151, 260, 261, 270, 271, 280, 281, 320, 380, 381};

// The progress tables keyed by event.
constexpr const char* kProgressTables[] = {
    "storydata",       "transferredplayers",  "injuredplayers", "storydataobjectives",
    "userplayerstats", "opponentplayerstats", "highscores"};

// The script is recognised by a playerinterference row that names the event, not by the injury
// column of storyevents.
bool hasInjuryScript(int eventId) {
    const DB::FieldEquals of("injuryevent", eventId);
    return STORYDB_count(STORYDB_STORY, "playerinterference", &of) > 0;
}

int injuredSlotPlayer(int side) {
    TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet) return 0;
    // The first hit in slot order wins, and slots without a player are passed over. side is used
    // as an index and has to be 0 or 1.
    for (const TeamSheetPlayer& slot : sheet->teams[side].players)
        if (slot.stats.injured && slot.playerId != 0) return slot.playerId;
    return 0;
}

std::vector<int> playersOf(int teamId) {
    std::vector<int> ids;
    const DB::FieldEquals of("teamid", teamId);
    STORYDB_forEach(STORYDB_GAME, "teamplayerlinks", &of,
                    [&](const DB::Row& row) { ids.push_back(row.getInt("playerid")); });
    return ids;
}

// found tells a player without a statistics row from one whose values are all 0; both snapshot
// routines leave the former out.
struct Stats {
    bool found = false;
    int totalYellow = 0, injuryType = 0, injuryDays = 0, yellow = 0, goals = 0, fatigue = 0;
    int morale = 0, goalsCup = 0, appearances = 0, appearancesCup = 0, form = 0, red = 0;
};

// Reads rows of playerstats and of userplayerstats alike, so a column added here has to exist in
// both tables under the same name.
Stats readStats(const DB::Row& row) {
    Stats s;
    s.found = true;
    s.totalYellow = row.getInt("totalyellowcards");
    s.injuryType = row.getInt("injurytype");
    s.injuryDays = row.getInt("injurydaysout");
    s.yellow = row.getInt("yellowcards");
    s.goals = row.getInt("goals");
    s.fatigue = row.getInt("fatigue");
    s.morale = row.getInt("morale");
    s.goalsCup = row.getInt("goalscup");
    s.appearances = row.getInt("appearances");
    s.appearancesCup = row.getInt("appearancescup");
    s.form = row.getInt("form");
    s.red = row.getInt("redcards");
    return s;
}

Stats gameStats(int playerId) {
    Stats s;
    STORYDB_readRow(STORYDB_GAME, "playerstats", "playerid", playerId,
                    [&](const DB::Row& row) { s = readStats(row); });
    return s;
}

void takeOpponentSnapshot(int event) {
    const StoryGame& g = STORY_game();
    const int opponent = g.homeTeam == STORY_state().userTeam ? g.awayTeam : g.homeTeam;
    // The next id is asked for once and counted on from there. It moves only when a row is
    // inserted, so players without statistics leave no gap. For the opponent only injury days and
    // cards are kept, and restoreOpponentSnapshot writes back just those.
    int m = STORYDB_nextId(STORYDB_STORY, "opponentplayerstats");
    for (int player : playersOf(opponent)) {
        const Stats s = gameStats(player);
        if (!s.found) continue;
        STORYDB_insert(STORYDB_STORY, "opponentplayerstats", "id", m++,
                       {{"eventid", event},
                        {"playerid", player},
                        {"injurydaysout", s.injuryDays},
                        {"yellowcards", s.yellow},
                        {"redcards", s.red}});
    }
}

// The user's squad back to the snapshot of the event.
void restoreUserSnapshot(int event) {
    std::vector<std::pair<int, Stats>> rows;
    const DB::FieldEquals of("eventid", event);
    // The rows are collected first and written afterwards. If an event was stored twice, a player
    // has two rows; they are applied in the order read, so the later one remains.
    STORYDB_forEach(STORYDB_STORY, "userplayerstats", &of, [&](const DB::Row& row) {
        rows.push_back({row.getInt("playerid"), readStats(row)});
    });
    for (const auto& [player, s] : rows)
        STORYDB_update(STORYDB_GAME, "playerstats", DB::FieldEquals("playerid", player),
                       {{"morale", s.morale},
                        {"form", s.form},
                        {"appearancescup", s.appearancesCup},
                        {"appearances", s.appearances},
                        {"goalscup", s.goalsCup},
                        {"goals", s.goals},
                        {"yellowcards", s.yellow},
                        {"injurydaysout", s.injuryDays},
                        {"injurytype", s.injuryType},
                        {"totalyellowcards", s.totalYellow},
                        {"fatigue", s.fatigue},
                        {"redcards", s.red}});
}

void restoreOpponentSnapshot(int upTo) {
    // Opponents are stored at a few events only, so the snapshot used may be older than upTo: with
    // rows for event 150 alone, an upTo of 155 gives 150. Without any match o keeps the value of
    // upTo, which then selects no rows; that is what happens with the -1 of a rewind that has no
    // earlier snapshot.
    int o = upTo;
    const DB::FieldLessEqual before("eventid", upTo);
    STORYDB_forEach(STORYDB_STORY, "opponentplayerstats", &before,
                    [&](const DB::Row& row) { o = row.getInt("eventid"); });
    struct Row {
        int player, red, yellow, days;
    };
    std::vector<Row> rows;
    const DB::FieldEquals of("eventid", o);
    STORYDB_forEach(STORYDB_STORY, "opponentplayerstats", &of, [&](const DB::Row& row) {
        rows.push_back({row.getInt("playerid"), row.getInt("redcards"), row.getInt("yellowcards"),
                        row.getInt("injurydaysout")});
    });
    for (const Row& r : rows)
        STORYDB_update(STORYDB_GAME, "playerstats", DB::FieldEquals("playerid", r.player),
                       {{"redcards", r.red}, {"yellowcards", r.yellow}, {"injurydaysout", r.days}});
}

// Before the story's first game the user's players have no records of the story: theirs go,
// those of the squad as it is and of every player a snapshot names.
void clearUserRecords() {
    // A set, because a player of the present squad can also stand in several snapshots and needs
    // deleting only once.
    std::set<int> players;
    for (int id : playersOf(STORY_state().userTeam))
        players.insert(id);
    STORYDB_forEach(STORYDB_STORY, "userplayerstats", nullptr,
                    [&](const DB::Row& row) { players.insert(row.getInt("playerid")); });
    for (int id : players)
        STORYDB_delete(STORYDB_GAME, "playerstats", DB::FieldEquals("playerid", id));
}

void deleteProgressFrom(int from) {
    // The event itself is included, so its own rows go along with the later ones.
    const DB::FieldGreaterEqual later("eventid", from);
    for (const char* table : kProgressTables)
        STORYDB_delete(STORYDB_STORY, table, later);
}

void deleteProgressOf(int event) {
    const DB::FieldEquals of("eventid", event);
    for (const char* table : kProgressTables)
        STORYDB_delete(STORYDB_STORY, table, of);
}

} // namespace story_records_detail

namespace strec = story_records_detail;

StoryEventInjury STORY_getEventInjury(int eventId) {
    StoryEventInjury out;
    const int id = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", eventId, "injury");
    // Id 0 means that the event has no injury, and the defaults of StoryEventInjury are returned.
    if (id == 0) return out;
    STORYDB_readRow(STORYDB_STORY, "injury", "injuryid", id, [&](const DB::Row& row) {
        out.team = row.getInt("team");
        // The script numbers the lines from the front and STORY_getNthBestOnPitch from the keeper:
        // 0 becomes 4, 1 becomes 3 and 2 stays 2. Any other value becomes 0, which stands for
        // every outfield player.
        switch (row.getInt("position")) {
        case 0:
            out.line = 4;
            break;
        case 1:
            out.line = 3;
            break;
        case 2:
            out.line = 2;
            break;
        default:
            out.line = 0;
            break;
        }
        out.skill = row.getInt("skill");
        out.duration = row.getInt("duration");
    });
    return out;
}

void STORY_applyEventInjury() {
    const StoryState& state = STORY_state();
    const int event = state.currentEvent;
    if (state.movedOn || !strec::hasInjuryScript(event)) return;
    const StoryEventInjury injury = STORY_getEventInjury(event);
    const int own = STORY_userSide();
    // A player of the user's side who was really hurt in the match takes the injury, whatever club
    // and line the script names. The pitch is searched only when there is none.
    int player = strec::injuredSlotPlayer(own);
    if (player == 0) {
        // The script's team 0 is the user's club, wherever it plays.
        const int side = injury.team == 0 ? own : 1 - own;
        player = STORY_getNthBestOnPitch(side, injury.line, injury.skill);
        if (player == 0) player = STORY_getNthBestOnPitch(side, 0, injury.skill);
    }
    if (player == 0) return;
    STORYDB_update(STORYDB_GAME, "playerstats", DB::FieldEquals("playerid", player),
                   {{"injurytype", STORY_INJURY_TYPE}, {"injurydaysout", injury.duration}});
    // The larger of the two is used: with a next id of 4 but six rows in the table, the new row
    // gets 7.
    const int id = std::max(STORYDB_nextId(STORYDB_STORY, "injuredplayers"),
                            STORYDB_count(STORYDB_STORY, "injuredplayers", nullptr) + 1);
    // STORY_getInjuryEventPlayer reads this row to name the injured player of the event.
    STORYDB_insert(STORYDB_STORY, "injuredplayers", "id", id,
                   {{"eventid", event}, {"playerid", player}});
}

void STORY_snapshotPlayerStats() {
    const int event = STORY_state().currentEvent;
    int n = STORYDB_nextId(STORYDB_STORY, "userplayerstats");
    for (int player : strec::playersOf(STORY_state().userTeam)) {
        const strec::Stats s = strec::gameStats(player);
        // A player without statistics gets no row, so restoreUserSnapshot later leaves him as he
        // is.
        if (!s.found) continue;
        STORYDB_insert(STORYDB_STORY, "userplayerstats", "id", n++,
                       {{"eventid", event},
                        {"playerid", player},
                        {"totalyellowcards", s.totalYellow},
                        {"injurytype", s.injuryType},
                        {"injurydaysout", s.injuryDays},
                        {"yellowcards", s.yellow},
                        {"goals", s.goals},
                        {"fatigue", s.fatigue},
                        {"morale", s.morale},
                        {"goalscup", s.goalsCup},
                        {"appearances", s.appearances},
                        {"appearancescup", s.appearancesCup},
                        {"form", s.form},
                        {"redcards", s.red}});
    }
    for (int e : strec::kOpponentEvents)
        if (e == event) strec::takeOpponentSnapshot(event);
}

void STORY_rewindToEvent(int e) {
    // The last snapshot before the event: the highest event below it, wherever its rows stand.
    int a = -1;
    // The comparison is strict, so the event's own snapshot is not used: with snapshots of 100,
    // 110 and 120, a rewind to 120 restores 110. When none is earlier, a stays at -1 and the
    // user's records are cleared instead.
    const DB::FieldLess before("eventid", e);
    STORYDB_forEach(STORYDB_STORY, "userplayerstats", &before,
                    [&](const DB::Row& row) { a = std::max(a, row.getInt("eventid")); });
    if (a < 0)
        strec::clearUserRecords();
    else
        strec::restoreUserSnapshot(a);
    strec::restoreOpponentSnapshot(a);
    // Runs while the transferredplayers rows are still in place; they are among the progress
    // tables cut further down.
    TRANSFER_undoFromEvent(e);
    STORY_clearInterferencePlayers(e);
    int cutOff = e;
    const int league = STORY_getLeagueId();
    // In these two leagues the events from 120 count as coming before event 110. A rewind to 110
    // deletes event 110 and everything from 130 on but leaves 111 to 129, while a rewind to 120
    // deletes from 110 on. Elsewhere the cut is the event itself.
    if (league == 16 || league == 19) {
        if (e == 110) {
            strec::deleteProgressOf(110);
            cutOff = 130;
        } else if (e == 120) {
            cutOff = 110;
        }
    }
    strec::deleteProgressFrom(cutOff);
    // The group table from the results that remain: rebuilt from the stored games, it needs no
    // rows of its own removed (its row ids are not events).
    NEWS_rebuildGroupTable(e);
    // The number has to be set before the load, which takes no argument and works on the current
    // event. The new StoryGame in between keeps the last match from carrying over.
    STORY_state().currentEvent = e;
    STORY_game() = StoryGame();
    STORY_loadEvent();
    // The transfer side keeps a current event of its own, which has to follow the story when it
    // lands on a market event.
    if (STORY_isTransferMarketEvent(e)) TRANSFER_setCurrentEvent(e);
}
