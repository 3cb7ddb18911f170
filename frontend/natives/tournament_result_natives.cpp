/*
 * Fills GUI results with standings, groups, player statistics, knockout fixtures and recent
 * results, and also performs the first-stage draw. Natives that read tournament rows go through
 * refresh() and then use row indices into tables(), so indices and references from before a
 * refresh must not be used after it. The knockout lists share one path: resolve the stage, write a
 * header, copy the stage's fixtures, then write sides and tie details per fixture. Helpers such as
 * TOURN_getStageName and TOURN_writeTieInfo do not refresh and work on the rows the calling native
 * brought up to date. The draw changes slot rows and commits them; the league progress goes to the
 * settings.
 */
#include "frontend/natives/tournament_result_natives.h"

#include "career/tournament/tournament.h"
#include "frontend/gui_preloader.h"
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/tournament_stage_queries.h"
#include "gamedb/db_engine.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace tournament_result_natives_detail {

using Tournaments::GroupRow;
using Tournaments::IdRange;
using Tournaments::SlotRow;

// The rows as this native call took them from the game database (see refresh).
Tournaments::TournamentTables& tables() {
    // The functions that return lists of rows give positions in these vectors, not ids; they hold
    // only while the rows stay in place.
    return *TOURNAMENT_tables();
}

// A fixture's game as the tournament would load it, from the rows as they stand.
Tournaments::TournamentGame gameAt(int gameNumber) {
    // A separate Tournament object over the same rows, so the load does not go through the one
    // GUI::getTournament() returns, whose currentGame() other functions here read.
    Tournaments::Tournament view(TOURNAMENT_tables());
    return view.loadGame(gameNumber);
}

// Each native starts by bringing the tournament's rows up to date from the game database, once:
// reading them again in the middle of a list would move the rows under the list.
Tournaments::Tournament& refresh() {
    return *GUI::getTournament();
}

SYSTEM::STRING text(int id) {
    return LANG_getManager()->getText(id);
}

// Text 1042 stands for a slot whose team is not known yet.
constexpr int kUnknownTeamText = 1042;

// A negative id is what slotTeam returns for a slot without a known team, so the three name
// helpers can take its result unchecked.
SYSTEM::STRING teamName15(int teamId) {
    return teamId < 0 ? text(kUnknownTeamText) : LANG_getTeamName15(teamId);
}

SYSTEM::STRING teamNameLong(int teamId) {
    return teamId < 0 ? text(kUnknownTeamText) : LANG_getTeamName(teamId);
}

SYSTEM::STRING teamName5(int teamId) {
    return teamId < 0 ? text(kUnknownTeamText) : LANG_getTeamShortName(teamId);
}

// Ids nest by bits: the low 8 are the slot, the next 8 the group, the next 4 the stage, and the
// rest the tournament. Clearing 16 bits leaves the stage: 0x00320103 gives 0x00320000. A negative
// id stays negative.
int stageOf(int id) {
    return id & ~0xFFFF;
}

// Clears the stage bits as well: 0x00320103 gives 0x00300000, which is also the id of the
// tournament's stage 0.
int tournamentOf(int id) {
    return id & ~0xFFFFF;
}

// The slots a standings table covers: a group's own for a league or group stage, the whole
// stage's for a knockout stage.
std::vector<int> stageSlots(int stageGroupId) {
    // The range begins at the id passed in, so a knockout stage is covered whole only when that id
    // is the stage's own, with its group bits zero.
    const int64_t end = TOURN_isLeagueOrGroupStage(stageOf(stageGroupId))
                            ? Tournaments::groupSlots(stageGroupId).end
                            : Tournaments::stageGroups(stageGroupId).end;
    return tables().slotsIn(IdRange{stageGroupId, end});
}

// The standings columns: field name and the heading text the UI resolves.
struct Column {
    const char* field;
    const char* heading;
};
// The order is shared with kCounts in standingsValue: column k here must be count k there.
// GuiGetTournamentTable also relies on there being ten.
constexpr Column kStandings[10] = {
    {"_totalgamesplayed", "$1085"}, {"num_wins", "$1086"},         {"num_draws", "$1088"},
    {"num_losses", "$1087"},        {"_num_points", "$1089"},      {"num_goals_for", "$1090"},
    {"num_goals_against", "$1091"}, {"num_clean_sheets", "$1077"}, {"num_red_cards", "$1071"},
    {"num_yellow_cards", "$1069"},
};
// Each field name serves twice, as the column read from "playerstats" and as the result property
// it is written to.
constexpr Column kPlayerStats[6] = {
    {"_allappearances", "$1080"}, {"_allgoals", "$1058"},  {"totalyellowcards", "$1069"},
    {"totalredcards", "$1071"},   {"manofmatch", "$1083"}, {"cleansheets", "$1053"},
};

// Columns 0 and 4 have no member pointer and must be handled before the lookup, since going
// through a null member pointer is undefined. A new computed column needs its own branch as well.
int standingsValue(const SlotRow& s, int column) {
    // Games played and points are worked out; the others are the slot's own counts.
    static constexpr int SlotRow::*kCounts[10] = {
        nullptr,
        &SlotRow::numWins,
        &SlotRow::numDraws,
        &SlotRow::numLosses,
        nullptr,
        &SlotRow::numGoalsFor,
        &SlotRow::numGoalsAgainst,
        &SlotRow::numCleanSheets,
        &SlotRow::numRedCards,
        &SlotRow::numYellowCards,
    };
    if (column == 0) return s.numWins + s.numDraws + s.numLosses;
    if (column == 4) return s.points();
    return s.*kCounts[column];
}

// Returns positions in tables().groups, not group ids. Callers also pass stage and group ids, so
// the block must be derived from any id inside the tournament.
std::vector<int> groupsOfTournament(int tournamentId) {
    return tables().groupsIn(Tournaments::tournamentBlock(tournamentId));
}

// The tournament's groups by stage index, highest (earliest stage) first.
std::vector<int> groupsByStageIndex(int tournamentId) {
    std::vector<int> rows = groupsOfTournament(tournamentId);
    const auto& groups = tables().groups;
    // The stable sort keeps groups of one stage in table order. Stage indices 0, 2, 3, 2 come out
    // as 3, 2, 2, 0, so front() belongs to the earliest stage.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return groups[size_t(a)].stageTournamentIndex > groups[size_t(b)].stageTournamentIndex;
    });
    return rows;
}

int slotTeam(int slotId) {
    const SlotRow* slot = tables().findSlot(slotId);
    return slot ? slot->teamId : -1;
}

SYSTEM::STRING leagueName15(int assetId) {
    return LANG_getLeagueName15(assetId);
}

// Element `element` of an array property, or the plain property for -1.
GuiResultField field(GuiResultHandle& r, const char* name, int element) {
    return element < 0 ? r.Field(name) : r.Field(name, element);
}

} // namespace tournament_result_natives_detail

namespace trn = tournament_result_natives_detail;

// ---- Tables, groups and progress ----

void GuiGetTournamentTable(GuiResultHandle& result, int stageGroupId) {
    // The refresh has to come before the slot rows are collected, because rankGroup and the loop
    // below both use those positions.
    Tournaments::Tournament& tournament = trn::refresh();
    const std::vector<int> rows = trn::stageSlots(stageGroupId);
    const std::vector<int> order = tournament.rankGroup(stageGroupId, rows);
    // Three leading columns, the first with a blank heading, plus the ten of kStandings.
    result.Field("numColumns").SetInt(13);
    result.Field("numRows").SetInt(int(rows.size()));
    SYSTEM::STRING names = " ,$5562,$1034";
    for (int k = 0; k < 10; ++k) {
        names.AppendText(",").AppendText(trn::kStandings[k].heading);
        result.Field("attribs", k).SetText(trn::kStandings[k].field);
    }
    result.Field("colNames").SetString(names);
    const auto& slots = trn::tables().slots;
    for (int i = 0; i < int(order.size()); ++i) {
        const int team = order[size_t(i)];
        result.Field("teamid", i).SetInt(team);
        result.Field("rank", i).SetInt(i + 1);
        result.Field("teamname", i).SetString(trn::teamName15(team));
        result.Field("isUser", i).SetInt(GuiIsUserTeam(team) ? 1 : 0);
        for (int row : rows) {
            // rankGroup gives team ids rather than rows, so the team's slot is searched for again;
            // the first slot holding the team supplies the counts.
            if (slots[size_t(row)].teamId != team) continue;
            for (int k = 0; k < 10; ++k) {
                result.Field("attribs", k).SetText(trn::kStandings[k].field);
                result.Field(trn::kStandings[k].field, i)
                    .SetInt(trn::standingsValue(slots[size_t(row)], k));
            }
            break;
        }
        // The whole name, for screens with room for it, after the row's columns.
        result.Field("teamnamelong", i).SetString(trn::teamNameLong(team));
    }
}

void GuiGetTournamentGroups(GuiResultHandle& result, int stageId) {
    trn::refresh();
    // Only the -1 request tests the kind of stage. With an explicit stage id the groups are listed
    // whatever the stage is.
    bool groups = true;
    if (stageId == -1) {
        const int current = TOURN_getCurrentStageGroup();
        stageId = trn::stageOf(current);
        groups = TOURN_isLeagueOrGroupStage(current);
    }
    // Looks up the stage id itself as a group, so the name is found only if the stage has a group
    // numbered 0; otherwise it is empty.
    const Tournaments::GroupRow* row = trn::tables().findGroup(stageId);
    result.Field("tournamentName").SetString(row ? trn::leagueName15(row->assetId) : "");
    // A knockout stage is reported as a single entry holding the stage id, with no group name.
    if (!groups) {
        result.Field("groupid", 0).SetInt(stageId);
        return;
    }
    const std::vector<int> rows = trn::tables().groupsIn(
        Tournaments::IdRange{stageId, Tournaments::stageGroups(stageId).end});
    for (int i = 0; i < int(rows.size()); ++i) {
        result.Field("groupid", i).SetInt(trn::tables().groups[size_t(rows[size_t(i)])].rtsg);
        // Letters follow the position in the list, not the group's number, and start again at A
        // after 26 groups.
        const char letter[2] = {char('A' + i % 26), 0};
        const char* const letters[1] = {letter};
        result.Field("groupname", i).SetString(LANG_formatTextWithText(1033, letters));
    }
}

// An explicit id is handed back unchanged; -1 asks for the group of the user's team. That group is
// the slot id without its low byte: 0x00310203 gives 0x00310200. The result is 0 without managers
// or when no searched slot holds the team.
int GuiGetUserTournamentGroup(int stageGroupId) {
    trn::refresh();
    if (stageGroupId != -1) return stageGroupId;
    if (trn::tables().managers.empty()) return 0;
    const int user = TOURN_getUserTeamId();
    const int current = TOURN_getCurrentStageGroup();
    const auto& slots = trn::tables().slots;
    for (int i : trn::tables().slotsIn(
             Tournaments::IdRange{current, Tournaments::stageGroups(current).end}))
        if (slots[size_t(i)].teamId == user) return slots[size_t(i)].rtsgt & ~0xFF;
    return 0;
}

void GuiGetTeamsInGroup(GuiResultHandle& result, int stageGroupId) {
    trn::refresh();
    const std::vector<int> rows = TOURN_slotsByRanking(trn::stageSlots(stageGroupId));
    for (int i = 0; i < int(rows.size()); ++i) {
        const int team = trn::tables().slots[size_t(rows[size_t(i)])].teamId;
        result.Field("teamid", i).SetInt(team);
        result.Field("teamname15", i).SetString(trn::teamName15(team));
    }
}

void GuiSetTournamentLeagueProgressVar() {
    trn::refresh();
    SettingsDatabase& settings = SettingsDatabase::Instance();
    const int tournament = TOURN_getUserTournamentId();
    // The tournament id doubles as the id of its first stage, so this tests how the tournament
    // opens. One that opens with a knockout stage counts as fully progressed.
    if (!TOURN_isLeagueOrGroupStage(tournament)) {
        settings.SetInt("TOURNAMENT_LEAGUE_PROGRESS", 100);
        return;
    }
    const std::vector<int> groups = trn::groupsOfTournament(tournament);
    // The value is used as games against each opponent, since it is multiplied by the number of
    // opponents below. Without a positive value two are assumed.
    int games = groups.empty() ? 0 : trn::tables().groups[size_t(groups.front())].numGamesPerTeam;
    if (games <= 0) games = 2;
    const std::vector<int> slots = trn::tables().slotsIn(Tournaments::groupSlots(tournament));
    // A group of one team has no games to play: no progress (not a division by zero).
    int progress = 0;
    if (slots.size() >= 2) {
        // The first slot stands for the whole group. With 4 teams and 2 games per opponent a team
        // plays 2 * 3 = 6 games, so 3 played gives 300 / 6 = 50. A result outside 0 to 100 is
        // stored as 0.
        const Tournaments::SlotRow& first = trn::tables().slots[size_t(slots.front())];
        const int64_t played = int64_t(first.numWins) + first.numDraws + first.numLosses;
        const int64_t p = played * 100 / (int64_t(games) * int64_t(slots.size() - 1));
        progress = p < 0 || p > 100 ? 0 : int(p);
    }
    settings.SetInt("TOURNAMENT_LEAGUE_PROGRESS", progress);
}

// ---- The draw ----

void TOURN_seededGroupDraw(std::vector<int>* teams, std::vector<int>* leagues) {
    // Deals the teams into groups of four while keeping teams of one league apart, and rewrites
    // both lists in the new order, each closed group as four neighbouring entries. The lists are
    // parallel: entry i of one belongs to entry i of the other. Null or unequal lists are left
    // untouched.
    if (!teams || !leagues || teams->size() != leagues->size()) return;
    std::vector<int> T = *teams, L = *leagues;
    const size_t n = T.size();
    // Teams that count as leagues of their own.
    for (size_t i = 0; i < n; ++i) {
        // The temporary numbers 25 and 26 let these pairs be kept apart like league mates,
        // although league 76 is exempt from that check. They are turned into 76 on the way out.
        if (T[i] == 280 || T[i] == 1884) L[i] = 25;
        if (T[i] == 101047 || T[i] == 101059) L[i] = 26;
    }
    // By league, ascending.
    for (size_t i = 0; i + 1 < n; ++i) {
        // Selection sort that swaps both lists together, so each team keeps its league. The
        // chunking below needs teams of one league side by side.
        size_t m = i;
        for (size_t j = i + 1; j < n; ++j)
            if (L[j] < L[m]) m = j;
        std::swap(T[i], T[m]);
        std::swap(L[i], L[m]);
    }
    // Teams of one league move in chunks, largest first, so that big leagues are spread first.
    std::vector<size_t> order;
    std::vector<bool> moved(n, false);
    // A league of 8 gives a chunk of 6 in the first pass and its last 2 in the pass for size 2. A
    // league of 7 leaves one team, which is appended after all the chunks.
    for (size_t size = 6; size >= 2; --size) {
        size_t i = 0;
        while (i < n) {
            if (moved[i]) {
                ++i;
                continue;
            }
            size_t end = i;
            // Stopping at moved teams keeps a chunk within an unbroken run of one league. The run
            // holds at least team i, so the scan always advances.
            while (end < n && !moved[end] && L[end] == L[i])
                ++end;
            for (size_t c = i; c + size <= end; c += size)
                for (size_t k = c; k < c + size; ++k) {
                    order.push_back(k);
                    moved[k] = true;
                }
            i = end;
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (!moved[i]) order.push_back(i);

    constexpr int kGroups = 8, kGroupSize = 4;
    // Members are positions in T and L. The mark says the group has received a team of the league
    // now being dealt.
    struct Group {
        std::vector<size_t> members;
        bool mark = false;
    };
    std::vector<Group> open(kGroups);
    std::vector<size_t> result;
    for (size_t o = 0; o < order.size(); ++o) {
        const size_t team = order[o];
        // A full round of groups closed: further teams fill a new round.
        if (open.empty()) open.assign(kGroups, Group{});
        size_t g = size_t(std::rand() % int(open.size()));
        // Teams of league 76 skip the check and may share a group. For the others the redraw loop
        // can end because at least one open group is unmarked when it starts.
        if (L[team] != 76) {
            bool allMarked = true;
            for (const Group& group : open)
                allMarked = allMarked && group.mark;
            // Where every open group already holds the league the team goes where it was drawn;
            // else it is drawn again until a group without its league comes up.
            while (!allMarked && open[g].mark)
                g = size_t(std::rand() % int(open.size()));
        }
        open[g].members.push_back(team);
        open[g].mark = true;
        if (open[g].members.size() == kGroupSize) {
            result.insert(result.end(), open[g].members.begin(), open[g].members.end());
            // The last open group takes the closed one's place, so the open groups stay contiguous
            // and a random index below open.size() always hits one of them.
            open[g] = open.back();
            open[g].mark = false;
            open.pop_back();
        }
        // Marks concern one league at a time, so they are cleared when the next team comes from
        // another league. Two chunks of the same league in a row keep them.
        if (o + 1 < order.size() && L[order[o + 1]] != L[team])
            for (Group& group : open)
                group.mark = false;
    }
    // Groups that never reached four follow the full ones, so result holds every team exactly once
    // and the copy back below has an entry for each i.
    for (const Group& group : open)
        result.insert(result.end(), group.members.begin(), group.members.end());
    for (size_t i = 0; i < n; ++i) {
        (*teams)[i] = T[result[i]];
        const int league = L[result[i]];
        (*leagues)[i] = league == 25 || league == 26 ? 76 : league;
    }
}

// Redistributes the known teams over the slots they already occupy. Slots are read group by group,
// so neighbouring entries of the draw land in neighbouring slots; with four filled slots per
// group, a drawn group of four becomes one tournament group.
void GuiRandomizeTeamsInFirstStage() {
    trn::refresh();
    Tournaments::TournamentTables& t = trn::tables();
    const int tournament = TOURN_getUserTournamentId();
    const std::vector<int> groups = trn::groupsOfTournament(tournament);
    std::vector<int> teams, leagues;
    std::vector<int> filled; // the slot rows the teams came from, in the same order
    for (int g : groups)
        for (int s : t.slotsIn(Tournaments::groupSlots(t.groups[size_t(g)].rtsg))) {
            const int team = t.slots[size_t(s)].teamId;
            // Slots without a team stay out of the draw and keep their -1, which also leaves
            // stages not yet filled alone.
            if (team == -1) continue;
            // The first link found decides the league. Teams without a link share -1 and are
            // therefore spread like members of one league.
            int league = -1;
            for (const Tournaments::LeagueLink& link : t.leagueLinks)
                if (link.teamId == team) {
                    league = link.leagueId;
                    break;
                }
            teams.push_back(team);
            leagues.push_back(league);
            filled.push_back(s);
        }
    // Type 2 uses the draw by league; any other value, including the default 0, shuffles the teams
    // without regard to leagues.
    if (SettingsDatabase::Instance().GetIntDefault("TOURNAMENT/TYPE", 0) == 2)
        TOURN_seededGroupDraw(&teams, &leagues);
    else if (!teams.empty())
        TOURN_shuffleIds(teams.data(), teams.data() + teams.size());
    // Both draws reorder teams but keep their number, so teams and filled still match in length.
    for (size_t i = 0; i < filled.size(); ++i)
        t.slots[size_t(filled[i])].teamId = teams[i];
    // The new teams are only in the rows held in memory until this commit, while each native
    // begins by updating those rows from the game database.
    TOURNAMENT_commit();
}

void GuiGetPlayerStats(GuiResultHandle& result, int teamId) {
    SYSTEM::STRING names = "$5553,$1192";
    for (int k = 0; k < 6; ++k) {
        const trn::Column& c = trn::kPlayerStats[k];
        names.AppendText(",").AppendText(c.heading);
        result.Field("attribs", k).SetText(c.field);
    }
    result.Field("colNames").SetString(names);
    // Reads the game database directly and uses no tournament rows, so no refresh is needed.
    // Without a database rows stays null, count is 0 and the loop that uses db is never entered;
    // the headings are still written.
    DB::Interface* db = GAMEDB_getInterface();
    DB::ResultSet* rows = nullptr;
    if (db) {
        DB::Query q = db->table("teamplayerlinks");
        q.where(DB::FieldEquals("teamid", teamId)).join("playerwrite", "players");
        rows = q.execute();
        q.release();
    } else {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GuiGetPlayerStats - the game database is not loaded: no players listed\n");
    }
    const int count = rows ? rows->count() : 0;
    result.Field("numColumns").SetInt(8);
    result.Field("numRows").SetInt(count);
    for (int i = 0; i < count; ++i) {
        const DB::Row row = rows->row(i);
        const int player = row.getInt("playerid");
        result.Field("playerid", i).SetInt(player);
        char position[16];
        // Builds a text reference from the position code: code 14 gives "$614".
        std::snprintf(position, sizeof position, "$%d", 600 + row.getInt("preferredposition1"));
        result.Field("pos", i).SetText(position);
        result.Field("jerseynumber", i).SetInt(row.getInt("jerseynumber"));
        result.Field("playername", i).SetString(row.getString("_name"));
        // One query per player. The query is released once executed, and the result set after its
        // values are read; rows must live until the loop ends.
        DB::Query q = db->table("playerstats");
        q.where(DB::FieldEquals("playerid", player));
        DB::ResultSet* stats = q.execute();
        q.release();
        // A player without a statistics row is still listed, with zeros in all six columns.
        const bool has = stats && stats->count() > 0;
        for (int k = 0; k < 6; ++k) {
            const char* name = trn::kPlayerStats[k].field;
            result.Field(name, i).SetInt(has ? stats->row(0).getInt(name) : 0);
        }
        if (stats) stats->release();
    }
    if (rows) rows->release();
}

// ---- Knockout stages ----

int TOURN_resolveKnockoutStage(int tournamentId, int stageIndex) {
    // Turns -1 arguments into a concrete stage. A missing tournament comes from the last game
    // played, then the current game, then the user's tournament; a negative groupId means there is
    // no such game.
    const int current = GUI::getTournament()->currentGame().groupId;
    if (tournamentId == -1) {
        const int last = GUI::getLastTournamentGame().groupId;
        if (last >= 0)
            tournamentId = trn::tournamentOf(last);
        else if (current < 0)
            tournamentId = TOURN_getUserTournamentId();
        else
            tournamentId = trn::tournamentOf(current);
    }
    GuiUpdatePreloader();
    const auto& groups = trn::tables().groups;
    if (stageIndex == -1) {
        // The current game settles the stage only if it belongs to the requested tournament;
        // otherwise the tournament's earliest stage is taken.
        if (current >= 0 && trn::tournamentOf(current) == tournamentId)
            return trn::stageOf(current);
        const std::vector<int> rows = trn::groupsByStageIndex(tournamentId);
        return rows.empty() ? -1 : trn::stageOf(groups[size_t(rows.front())].rtsg);
    }
    // Several groups can share a stage index; the first is enough, since stageOf drops the group
    // bits. The result is -1 when no stage has the index.
    for (int g : trn::groupsOfTournament(tournamentId))
        if (groups[size_t(g)].stageTournamentIndex == stageIndex)
            return trn::stageOf(groups[size_t(g)].rtsg);
    return -1;
}

// Stage indices count down to 0 at the last stage, and indices 0 to 3 have fixed texts. Earlier
// stages get a round number worked out from the stage count. An index of -1 is replaced by the one
// in the stage's own row.
SYSTEM::STRING TOURN_getStageName(int stageId, int stageIndex) {
    if (TOURN_getStageType(stageId) != "ko_stage") return trn::text(5771);
    const Tournaments::GroupRow* row = trn::tables().findGroup(stageId);
    if (row && row->tournamentType == 1) return "";
    if (stageIndex == -1 && row) stageIndex = row->stageTournamentIndex;
    switch (stageIndex) {
    case 0:
        return trn::text(2139);
    case 1:
        return trn::text(2206);
    case 2:
        return trn::text(2138);
    case 3:
        return trn::text(2137);
    default:
        break;
    }
    // Takes the stage number from the last group's id, which relies on the rows being in id order.
    const std::vector<int> rows = trn::groupsOfTournament(stageId);
    const int stages =
        rows.empty() ? 0 : (trn::tables().groups[size_t(rows.back())].rtsg >> 16) & 0xF;
    Tournaments::Tournament view(TOURNAMENT_tables());
    if (trn::tournamentOf(stageId) == view.victorsLeagueBase()) {
        if (stageIndex == 6) return trn::text(2136);
        const int round = stages - stageIndex + 1;
        return LANG_formatTextWithInt(1040, &round);
    }
    // With last stage number 5 and stage index 4 the round is 5 - 4 + 2 = 3; the branch above
    // would give 2 for the same values.
    const int round = stages - stageIndex + 2;
    return LANG_formatTextWithInt(1040, &round);
}

SYSTEM::STRING TOURN_getPenaltyText(int gameNumber, int* side) {
    // Set before any return, so the caller reads -1 whenever the text comes back empty.
    if (side) *side = -1;
    const Tournaments::FixtureRow* row = trn::tables().findFixture(gameNumber);
    if (!row || row->homeScore < 0) return "";
    const Tournaments::TournamentGame g = trn::gameAt(gameNumber);
    if (g.homePenalties == g.awayPenalties) return "";
    if (side) *side = g.awayPenalties > g.homePenalties ? 1 : 0;
    return LANG_formatTextWithTwoInts(1041, &g.homePenalties, &g.awayPenalties);
}

// Writes the same four properties on every path, with empty texts and side -1 where nothing
// applies. An element of -1 addresses the plain properties instead of an array entry.
void TOURN_writeTieInfo(int gameNumber, GuiResultHandle& result, int element) {
    const Tournaments::FixtureRow* row = trn::tables().findFixture(gameNumber);
    if (!row || row->homeScore < 0) {
        trn::field(result, "penaltyKickScore", element).SetText("");
        trn::field(result, "aggregateScore", element).SetText("");
        trn::field(result, "penaltyKickSide", element).SetInt(-1);
        trn::field(result, "aggregateSide", element).SetInt(-1);
        return;
    }
    const Tournaments::TournamentGame g = trn::gameAt(gameNumber);
    int shootOutSide = -1;
    if (g.homePenalties == g.awayPenalties) {
        trn::field(result, "penaltyKickScore", element).SetText("");
        trn::field(result, "penaltyKickSide", element).SetInt(-1);
    } else {
        shootOutSide = g.awayPenalties > g.homePenalties ? 1 : 0;
        trn::field(result, "penaltyKickScore", element)
            .SetString(LANG_formatTextWithTwoInts(1041, &g.homePenalties, &g.awayPenalties));
        trn::field(result, "penaltyKickSide", element).SetInt(shootOutSide);
    }
    // Only a second leg has an aggregate; first legs and single games get the empty values.
    if (g.homeGoals < 0 || g.awayGoals < 0 || g.leg != 2) {
        trn::field(result, "aggregateScore", element).SetText("");
        trn::field(result, "aggregateSide", element).SetInt(-1);
        return;
    }
    // A shoot-out win counts as one extra goal. With 1-1 in both legs and the home side winning on
    // penalties, the aggregate reads 3-2.
    const int home = g.homeGoals + g.earlierHomeGoals + (shootOutSide == 0 ? 1 : 0);
    const int away = g.awayGoals + g.earlierAwayGoals + (shootOutSide == 1 ? 1 : 0);
    trn::field(result, "aggregateScore", element)
        .SetString(LANG_formatTextWithTwoInts(5776, &home, &away));
    int side = shootOutSide;
    if (side < 0) {
        // Away goals: this game's home team scored its away goals in the first leg, its
        // opponent here.
        const int homeWeighted = 100 * g.homeGoals + 101 * g.earlierHomeGoals;
        const int awayWeighted = 100 * g.earlierAwayGoals + 101 * g.awayGoals;
        side = homeWeighted < awayWeighted ? 1 : 0;
    }
    trn::field(result, "aggregateSide", element).SetInt(side);
}

// A negative score marks a game not yet played, which shows the names alone. Otherwise each score
// is joined to its own team's name before formatting, as in "AAA 2" and "BBB 1". The penalty text
// is used only for a level score.
SYSTEM::STRING TOURN_formatFixtureText(const SYSTEM::STRING& homeName, int homeScore, int awayScore,
                                       const SYSTEM::STRING& awayName,
                                       const SYSTEM::STRING& penaltyText, int penaltySide) {
    if (homeScore < 0 || awayScore < 0)
        return SYSTEM::FormatWithTwoStrings(trn::text(1209), homeName, awayName);
    SYSTEM::STRING home = homeName, away = awayName;
    home.AppendText(" ").Append(SYSTEM::STRING(homeScore));
    away.AppendText(" ").Append(SYSTEM::STRING(awayScore));
    SYSTEM::STRING line = SYSTEM::FormatWithTwoStrings(trn::text(2132), home, away);
    if (homeScore != awayScore) return line;
    // A drawn line carries its shoot-out: before the line when the home side won it.
    SYSTEM::STRING joined = penaltySide == 0 ? penaltyText : line;
    joined.AppendText(" ").Append(penaltySide == 0 ? line : penaltyText);
    return joined;
}

namespace tournament_result_natives_detail {

// "cupName", "hasLoserFinal", "numStages", "stage" and "stageName" of the stage's tournament.
void writeKnockoutHeader(GuiResultHandle& r, int stageId, int stageIndex) {
    // Sorted by stage index, so front() is the earliest stage and its index plus one is the number
    // of stages: indices 3, 2, 1, 0 give 4. A stage with index 1 is what marks a loser final.
    const std::vector<int> rows = groupsByStageIndex(tournamentOf(stageId));
    const auto& groups = tables().groups;
    bool loserFinal = false;
    for (int g : rows)
        loserFinal = loserFinal || groups[size_t(g)].stageTournamentIndex == 1;
    r.Field("cupName").SetString(rows.empty() ? ""
                                              : leagueName15(groups[size_t(rows.front())].assetId));
    r.Field("hasLoserFinal").SetInt(loserFinal ? 1 : 0);
    r.Field("numStages")
        .SetInt(rows.empty() ? 0 : groups[size_t(rows.front())].stageTournamentIndex + 1);
    // The index is passed on as the caller gave it, so a request for -1 reports -1 here while the
    // stage name still follows the resolved stage.
    r.Field("stage").SetInt(stageIndex);
    r.Field("stageName")
        .SetString(stageId < 0 ? SYSTEM::STRING() : TOURN_getStageName(stageId, stageIndex));
}

// Element i of a fixture list: the teams of its slots (-1 while not known), with their names when
// asked, whether each is a user's, and the recorded score.
void writeFixtureSides(GuiResultHandle& r, int i, const Tournaments::FixtureRow& f, bool names) {
    // A fixture keeps only slot numbers; combined with the group id they form full slot ids, for
    // example 0x00320100 | 2 = 0x00320102.
    const int home = slotTeam(f.rtsg | f.home), away = slotTeam(f.rtsg | f.away);
    r.Field("homeid", i).SetInt(home);
    r.Field("awayid", i).SetInt(away);
    if (names) {
        r.Field("homenamelong", i).SetString(teamName15(home));
        r.Field("awaynamelong", i).SetString(teamName15(away));
        r.Field("homeName5", i).SetString(teamName5(home));
        r.Field("awayName5", i).SetString(teamName5(away));
    }
    r.Field("homeisuser", i).SetInt(GuiIsUserTeam(home) ? 1 : 0);
    r.Field("awayisuser", i).SetInt(GuiIsUserTeam(away) ? 1 : 0);
    r.Field("homescore", i).SetInt(f.homeScore);
    r.Field("awayscore", i).SetInt(f.awayScore);
}

// The fixtures of the stage, in table order (none for -1).
std::vector<Tournaments::FixtureRow> stageFixtures(int stageId) {
    // Returns copies, so a caller's loop does not depend on the table's storage while it calls
    // other functions.
    std::vector<Tournaments::FixtureRow> out;
    if (stageId < 0) return out;
    const IdRange stage = Tournaments::stageGroups(stageId);
    for (const Tournaments::FixtureRow& f : tables().fixtures)
        if (stage.contains(f.rtsg)) out.push_back(f);
    return out;
}

} // namespace tournament_result_natives_detail

int GuiGetNumKnockoutStages() {
    trn::refresh();
    const int current = TOURN_getCurrentStageGroup();
    const std::vector<int> rows = trn::groupsOfTournament(current);
    if (rows.empty()) return 0;
    // Stage numbers start at 0, so the last group's number plus one is the count: 0x00340000 gives
    // 5.
    return ((trn::tables().groups[size_t(rows.back())].rtsg >> 16) & 0xF) + 1;
}

void GuiGetKnockoutFixtures(GuiResultHandle& result, int stageIndex, int tournamentId) {
    trn::refresh();
    // If no stage matches, this is -1: the header then has an empty stage name and the fixture
    // list is empty.
    const int stage = TOURN_resolveKnockoutStage(tournamentId, stageIndex);
    GuiUpdatePreloader();
    trn::writeKnockoutHeader(result, stage, stageIndex);
    const std::vector<Tournaments::FixtureRow> fixtures = trn::stageFixtures(stage);
    for (int i = 0; i < int(fixtures.size()); ++i) {
        const Tournaments::FixtureRow& f = fixtures[size_t(i)];
        trn::writeFixtureSides(result, i, f, true);
        TOURN_writeTieInfo(f.gameNumber, result, i);
        // Keeps the preloader updated during long lists, at fixtures 0, 8, 16 and so on.
        if (i % 8 == 0) GuiUpdatePreloader();
    }
}

void GuiGetKnockoutFixtureTextList(GuiResultHandle& result, int stageIndex, int tournamentId) {
    trn::refresh();
    const int stage = TOURN_resolveKnockoutStage(tournamentId, stageIndex);
    trn::writeKnockoutHeader(result, stage, stageIndex);
    const std::vector<Tournaments::FixtureRow> fixtures = trn::stageFixtures(stage);
    for (int i = 0; i < int(fixtures.size()); ++i) {
        const Tournaments::FixtureRow& f = fixtures[size_t(i)];
        // Names are left out here because they go into the combined text below.
        trn::writeFixtureSides(result, i, f, false);
        const int home = trn::slotTeam(f.rtsg | f.home), away = trn::slotTeam(f.rtsg | f.away);
        int side = -1;
        const SYSTEM::STRING penalties = TOURN_getPenaltyText(f.gameNumber, &side);
        result.Field("fixtureTextList", i)
            .SetString(TOURN_formatFixtureText(trn::teamName5(home), f.homeScore, f.awayScore,
                                               trn::teamName5(away), penalties, side));
        if (i % 8 == 0) GuiUpdatePreloader();
    }
}

void GuiTournamentCmnGetGameResults(GuiResultHandle& result) {
    // Covers the games after the previous game number up to and including the last one: previous
    // 40 and last 43 select 41, 42 and 43. Game numbers are also read as dates below.
    const int first = GUI::getPreviousTournamentGameNumber() + 1;
    const int end = GUI::getLastTournamentGame().gameNumber + 1;
    const int current = trn::refresh().currentGame().gameNumber;
    result.Field("gregorianDate").SetInt(GameDate::fromDbValue(current).day);
    result.Field("dateAsString").SetString(TOURN_formatGameDate(current));
    result.Field("userTeamId").SetInt(TOURN_getUserTeamId());
    int i = 0;
    const std::vector<Tournaments::FixtureRow> fixtures = trn::tables().fixtures;
    for (const Tournaments::FixtureRow& f : fixtures) {
        if (f.gameNumber < first || f.gameNumber >= end) continue;
        const Tournaments::GroupRow* group = trn::tables().findGroup(f.rtsg);
        if (!group) continue;
        // The team recorded in the fixture comes first; the slot is consulted only when none is
        // recorded.
        const int home = f.homeId >= 0 ? f.homeId : trn::slotTeam(f.rtsg | f.home);
        const int away = f.awayId >= 0 ? f.awayId : trn::slotTeam(f.rtsg | f.away);
        result.Field("cupId", i).SetInt(group->assetId);
        result.Field("homeTeamId", i).SetInt(home);
        result.Field("homeTeamName", i).SetString(trn::teamName15(home));
        result.Field("homeTeamScore", i).SetInt(f.homeScore);
        result.Field("awayTeamId", i).SetInt(away);
        result.Field("awayTeamName", i).SetString(trn::teamName15(away));
        result.Field("awayTeamScore", i).SetInt(f.awayScore);
        result.Field("dateAsString", i).SetString(TOURN_formatGameDate(f.gameNumber));
        result.Field("tournament", i).SetString(trn::leagueName15(group->assetId));
        TOURN_writeTieInfo(f.gameNumber, result, i);
        // The whole names, for screens with room for them.
        result.Field("homeTeamNameLong", i).SetString(trn::teamNameLong(home));
        result.Field("awayTeamNameLong", i).SetString(trn::teamNameLong(away));
        // Advances only for fixtures that were written, so skipped ones leave no gaps in the
        // arrays.
        ++i;
    }
}
