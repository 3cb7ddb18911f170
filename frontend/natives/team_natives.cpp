/*
 * Gives the menu screens their team data and carries out the changes they ask for: roster,
 * formation, tactics, stadiums, substitutions, set-piece takers and transfers. Most calls that
 * take a side work on the set-up team sheet when there is one and otherwise on the team's database
 * rows; the substitution call also has a third path for a running match. Answers go out as named,
 * often indexed, fields of a GuiResultHandle, while a refused request is mostly reported on the
 * alert channel and changes nothing. The two reserve caches are the shared state: the sheet roster
 * fills them, GuiSubPlayers edits them, and they hold until GuiResetCachedReserveList empties
 * them.
 */
#include "frontend/natives/team_natives.h"

#include "career/career_state.h"
#include "career/tournament_queries.h"
#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/system_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "gamedb/created_players.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/record_helpers.h"
#include "gamedb/squad_selection.h"
#include "gamedb/team_sheet.h"
#include "match/match_state.h"
#include "platform/error.h"
#include "system/settings_database.h"
#include "teamai/formation_index.h"
#include "teamai/role_assignment.h"
#include "teamai/substitutions.h"

#include <algorithm>
#include <cstdio>

namespace team_natives_detail {

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

// The screens name a side 0 or 1; anything else is refused rather than read as side 0.
bool validSide(int side, const char* native) {
    // Callers that index the sheet's two teams by side test it here first, because the side comes
    // straight from a script.
    if (side == 0 || side == 1) return true;
    PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - %s: side %d is neither 0 nor 1; nothing done\n",
                  native, side);
    return false;
}

// The side of the set-up team sheet a native works on; null when no match is set up (the natives
// then work on the database) or the side is not 0 or 1.
TeamSheetTeam* sheetSide(int side) {
    // Null has two meanings here, no sheet or a bad side. A caller that must tell them apart asks
    // TEAMSHEET_isSetUp() and validSide itself, as GuiGetFormationData does; the others simply
    // fall through to the database.
    if (!TEAMSHEET_isSetUp() || (side != 0 && side != 1)) return nullptr;
    return &TEAMSHEET_get()->teams[side];
}

// The three states of the roster natives.
enum class Place { Database, SetUpSheet, Match };
// The order of the tests matters: a sheet can be set up during a match too, so the front end is
// asked first and the sheet only decides while the menus run.
Place place() {
    if (!GUI_isFrontEndActive()) return Place::Match;
    return TEAMSHEET_isSetUp() ? Place::SetUpSheet : Place::Database;
}

bool storyGameTypeOne() {
    return GuiIsInSeasonMode() && STORY_getEventGameType() == 1;
}

// The index of the name the screens pass among the names (under the language's collation); -1,
// said aloud, for a name that is none of them.
int nameIndex(const SYSTEM::STRING& name, const char* const* names, int count, const char* native,
              const char* what) {
    // The first match wins, and the index returned is used directly in the caller's parallel field
    // tables, so the order of the names passed in is part of the contract.
    for (int i = 0; i < count; ++i)
        if (LANG_compareStrings(name.c_str(), names[i]) == 0) return i;
    PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - %s: no %s is called \"%s\"; nothing done\n", native,
                  what, name.c_str());
    return -1;
}

// The team's first "teams" row; false (with a line naming the team) when it has none.
bool teamRow(GuiQueryRows& rows, int teamId, const char* native) {
    // The filter is put on the caller's own query, so after true the caller reads rows.row(0)
    // without asking again.
    rows.query().where(DB::FieldEquals("teamid", teamId));
    if (rows.count() > 0) return true;
    PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - %s: team %d has no \"teams\" row; nothing done\n",
                  native, teamId);
    return false;
}

// Writes one int field into every row of the table whose "teamid" is the team.
void updateTeamRows(const char* table, int teamId, const char* field, int value) {
    // Opens a query of its own, so rows a caller has already read are not narrowed or changed
    // through it. A team without rows in the table is not reported here; the callers for "teams"
    // test that first with teamRow.
    GuiQueryRows rows(GAMEDB_getInterface(), table);
    if (!rows.query().valid()) return;
    DB::IntFieldValue v(field, value);
    rows.query().where(DB::FieldEquals("teamid", teamId)).update({&v});
}

// A base index the formation list has; the screens list no other.
bool validBaseIndex(int baseIndex, const char* native) {
    // A null name marks an index outside the list, the same sign that ends the loop in
    // GuiGetFormationList.
    if (AI::FORMATION_getShapeName(baseIndex)) return true;
    PRINT_channel(PRINT_CHANNEL_ALERT,
                  "GUI - %s: formation %d is not in the list of %d formations; nothing done\n",
                  native, baseIndex, AI::FORMATION_getShapeCount());
    return false;
}

// The formation id an objective of the season story forces (kinds 43 to 45), 0 for none.
int forcedFormationId(int kind) {
    // Kind 44, for example, gives formation id 23. Any other kind gives 0, which
    // GuiGetFormationList takes as an objective that names no single formation.
    switch (kind) {
    case 43:
        return 7;
    case 44:
        return 23;
    case 45:
        return 4;
    default:
        return 0;
    }
}

// ---- Roster ----

// A club's player with the fields a roster element shows.
void playerQuery(GuiQueryRows& rows, int teamId) {
    // The second join brings in the fields that elementOfRow reads beyond the link row itself, so
    // a field added there must come from one of these tables.
    rows.query()
        .where(DB::FieldEquals("teamid", teamId))
        .joinSecond("players", "playerstats", "playerwrite");
}

void playerRowQuery(GuiQueryRows& rows, int teamId, int playerId) {
    rows.query()
        .where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", playerId)))
        .joinSecond("players", "playerstats", "playerwrite");
}

// Both makers below fill this by position, and nearly all members are ints: reordering them, or
// adding one in the middle, would shift values into the wrong fields without a compile error.
struct Element {
    int playerId, number, pos, prefPos, line, fatigue, morale, injury, yellow, red, subbed;
    SYSTEM::STRING name;
    int overall;
};

// The index n is shared by all thirteen fields, so the caller has to raise it once per element
// written; a skipped candidate must not use one up.
void writeElement(GuiResultHandle& result, int n, const Element& e) {
    result.Field("playerid", n).SetInt(e.playerId);
    result.Field("number", n).SetInt(e.number);
    result.Field("pos", n).SetInt(e.pos);
    result.Field("prefpos", n).SetInt(e.prefPos);
    result.Field("linepos", n).SetInt(e.line);
    result.Field("fatigue", n).SetInt(e.fatigue);
    result.Field("morale", n).SetInt(e.morale);
    result.Field("injury", n).SetInt(e.injury);
    result.Field("yellow", n).SetInt(e.yellow);
    result.Field("red", n).SetInt(e.red);
    // This field alone goes out as a byte; the other numbers are written as ints.
    result.Field("subbed", n).SetByte(uint8_t(e.subbed));
    result.Field("name", n).SetString(e.name);
    result.Field("overall", n).SetInt(e.overall);
}

// An element from a database row; its position and line are given.
Element elementOfRow(const DB::Row& row, int pos, int line) {
    // The position and line are the caller's because a reserve is shown under
    // GUI::kReservePosition, whatever his link row says. A database row knows no substitution,
    // hence the fixed 0 for subbed.
    return Element{row.getInt("playerid"),
                   row.getInt("jerseynumber"),
                   pos,
                   row.getInt("preferredposition1"),
                   line,
                   row.getInt("_fatigue"),
                   row.getInt("_morale"),
                   row.getInt("_injury"),
                   row.getInt("_yellow"),
                   row.getInt("_red"),
                   0,
                   row.getString("_name"),
                   row.getInt("_overall")};
}

// An element from a team-sheet slot, as the match keeps it.
Element elementOfSlot(const TeamSheetPlayer& p, int line) {
    // The count is reduced to 0 or 1. It also feeds the subbed value below, where the condition
    // reads as (pending or red) ? 1 : 0, so a player sent off is marked like one already being
    // replaced.
    const int red = p.stats.redCards > 0 ? 1 : 0;
    return Element{p.playerId,
                   p.jerseyNumber,
                   p.effectivePosition(),
                   p.preferredPosition,
                   line,
                   p.stats.fatigue,
                   p.stats.morale,
                   p.stats.injured ? 1 : 0,
                   p.stats.yellowCards,
                   red,
                   p.substitutionPending || red ? 1 : 0,
                   p.shortName,
                   p.getAttribute(0)};
}

void appendDatabaseRoster(GuiResultHandle& result, int teamId) {
    // The three loops sort without a sort call: by squad position, then by the line of the
    // preferred position, then in query order. A row whose position is outside 0 to 35, or whose
    // line is outside 0 to 3, matches no pass and is not listed.
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    playerQuery(rows, teamId);
    const int count = rows.count();
    int n = 0;
    for (int c = 0; c < 36; ++c)
        for (int l = 0; l < 4; ++l)
            for (int i = 0; i < count; ++i) {
                const DB::Row row = rows.row(i);
                if (row.getInt("position") != c ||
                    GUI::getPositionLine(row.getInt("preferredposition1")) != l)
                    continue;
                writeElement(result, n++, elementOfRow(row, c, l));
            }
}

// Only the first count entries of ids mean anything. A count of 0 stands for "not built yet" and
// makes appendSheetRoster build the list.
struct ReserveCache {
    int ids[GUI::kMaxReserves];
    int count;
};
// One cache for each side. Being static, both start with a count of 0. No team id is kept, so the
// cache has to be emptied when another club takes the side: ids of players outside the new club
// would be skipped, yet a count above 0 would still prevent a rebuild.
ReserveCache gReserves[2];

// The side is used as an index unchecked; callers pass one that has already been tested. An id
// beyond the capacity is dropped.
void cacheReserve(int side, int playerId) {
    ReserveCache& cache = gReserves[side];
    if (cache.count < GUI::kMaxReserves) cache.ids[cache.count++] = playerId;
}

// The reserves: the best available players of the club outside the squad listed, at most nine
// and never more than the club has beyond its match squad; goalkeepers first, then defenders,
// midfielders and attackers.
void buildReserveList(GuiResultHandle& result, int side, const int* listed, int listedCount) {
    // Emptied first because cacheReserve appends below.
    gReserves[side].count = 0;
    const int squadSize = 11 + GUI::getBenchSize();
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    playerQuery(rows, TEAMSHEET_get()->teams[side].teamId);
    // Best first, so that the loop can stop as soon as enough reserves are kept.
    GUI::sortRowsByInt(rows.result(), "_overall", -1);
    const int count = rows.count();
    // With a bench of 7 the match squad is 18, so a club of 25 gets min(9, 7) = 7 reserves. A club
    // smaller than its match squad gives a negative limit, and the loop then never runs.
    const int limit = std::min(GUI::kMaxReserves, count - squadSize);
    int buckets[4][GUI::kMaxReserves];
    int bucketCount[4] = {};
    int kept = 0;
    for (int i = 0; i < count && kept < limit; ++i) {
        const DB::Row row = rows.row(i);
        const int id = row.getInt("playerid");
        // Only the first listedCount ids have been written by the caller, so the search must not
        // run on to the full squad size.
        const int* end = listed + std::min(listedCount, squadSize);
        if (std::find(listed, end, id) != end || !SQUAD_isPlayerAvailable(id)) continue;
        const int line = GUI::getPositionLine(row.getInt("preferredposition1"));
        if (line > 3) continue; // no line to stand in
        // The bucket keeps the row's index, not the player id, so the row can be read again when
        // the list is written. No bucket can overflow, since all four together take at most limit
        // entries.
        buckets[line][bucketCount[line]++] = i;
        ++kept;
    }
    // Reserve elements start after the full match squad, even when fewer squad players were
    // listed: with a bench of 7 the first reserve is element 18.
    int n = squadSize;
    for (int line = 0; line < 4; ++line)
        for (int k = 0; k < bucketCount[line]; ++k) {
            const DB::Row row = rows.row(buckets[line][k]);
            writeElement(result, n++, elementOfRow(row, GUI::kReservePosition, line));
            // Cached in the order shown, so later calls can repeat the same list in the same
            // places.
            cacheReserve(side, row.getInt("playerid"));
        }
}

// Keeps the cached order but reads each player's values afresh, so a change made on another screen
// shows without the list being chosen again. The query includes the team, which is how a player
// who has left is noticed.
void appendCachedReserves(GuiResultHandle& result, int side) {
    const int teamId = TEAMSHEET_get()->teams[side].teamId;
    int n = 11 + GUI::getBenchSize();
    const ReserveCache& cache = gReserves[side];
    for (int k = 0; k < cache.count; ++k) {
        GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
        playerRowQuery(rows, teamId, cache.ids[k]);
        // A reserve who has left the club since is not shown.
        if (rows.count() == 0) continue;
        const DB::Row row = rows.row(0);
        writeElement(result, n++,
                     elementOfRow(row, GUI::kReservePosition,
                                  GUI::getPositionLine(row.getInt("preferredposition1"))));
    }
}

void appendSheetRoster(GuiResultHandle& result, int side) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[side];
    const bool frontEnd = GUI_isFrontEndActive();
    const bool typeOne = storyGameTypeOne();
    // Position 32 is the bench. In a story game of type one the passes stop at 31, so the
    // substitutes are left out, and the reserves are left out further down.
    const int highest = typeOne ? 31 : 32;
    const int squadSize = std::min(11 + GUI::getBenchSize(), int(TEAMSHEET_SLOTS));
    // Collects the ids shown before the match, so that buildReserveList does not offer the same
    // player twice.
    int listed[TEAMSHEET_SLOTS];
    int listedCount = 0;
    int n = 0;
    for (int c = 0; c <= highest; ++c)
        for (int l = 0; l < 4; ++l)
            for (int s = 0; s < squadSize; ++s) {
                const TeamSheetPlayer& p = team.players[s];
                // Skips empty slots (id 0) and players who have left the pitch, and takes the rest
                // in the same order as the database roster: position, then line, then slot.
                if (p.leftThePitch || p.playerId == 0 || p.effectivePosition() != c ||
                    GUI::getPositionLine(p.preferredPosition) != l)
                    continue;
                // During a match the sheet's slot holds the current values such as cards and
                // injuries, so no query is made.
                if (!frontEnd) {
                    writeElement(result, n++, elementOfSlot(p, l));
                    continue;
                }
                // Before the match the values are the database's, fresh from any screen that
                // changed them; a sheet player who has left the club since shows the sheet's.
                GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
                playerRowQuery(rows, team.teamId, p.playerId);
                Element e =
                    rows.count() > 0 ? elementOfRow(rows.row(0), c, l) : elementOfSlot(p, l);
                // Both kinds of element are brought to the same form: the place is the sheet's
                // rather than the database's, and no substitution is shown before the match,
                // though elementOfSlot could have set the mark.
                e.pos = c;
                e.subbed = 0;
                writeElement(result, n++, e);
                if (listedCount < TEAMSHEET_SLOTS) listed[listedCount++] = p.playerId;
            }
    if (!frontEnd || typeOne) return;
    // A club that has no reserves to offer leaves the count at 0, so its list is simply worked out
    // again on the next call.
    if (gReserves[side].count < 1)
        buildReserveList(result, side, listed, listedCount);
    else
        appendCachedReserves(result, side);
}

// Brings the club's player `in` into the slot of the sheet player `out`, at the place the
// player out stood; false (the sheet as it was) when either is not who the screens say.
bool replaceSheetPlayer(int side, int out, int in) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[side];
    // A player not on the sheet has no slot: the goalkeeper's is not taken for his.
    if (!team.findSlotByIdOrNull(out)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiSubPlayers: player %d is not on side %d of the team sheet; "
                      "nothing exchanged\n",
                      out, side);
        return false;
    }
    const int slot = team.findSlotIndexById(out);
    // Read before the load, because afterwards the slot belongs to the new player. It is written
    // back below so that he stands where the other stood and not at a place of his own.
    const int place = team.players[slot].effectivePosition();
    if (!team.loadPlayer(slot, in, false)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiSubPlayers: player %d is not a player of team %d; the sheet stays "
                      "as it was\n",
                      in, team.teamId);
        return false;
    }
    team.players[slot].inMatchPosition = place;
    return true;
}

// Exchanges the database positions of two players of the team; false when either is not one of
// its players (nothing is written then).
bool swapSquadPositions(int teamId, int a, int b) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query().where(DB::FieldEquals("teamid", teamId));
    // -1 means "not found". Both positions are read before anything is written, so a missing
    // player leaves both rows untouched.
    int posA = -1, posB = -1;
    for (int i = 0; i < rows.count() && (posA < 0 || posB < 0); ++i) {
        const DB::Row row = rows.row(i);
        if (row.getInt("playerid") == a) posA = row.getInt("position");
        if (row.getInt("playerid") == b) posB = row.getInt("position");
    }
    if (posA < 0 || posB < 0) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiSubPlayers: players %d and %d are not both players of team %d; "
                      "nothing exchanged\n",
                      a, b, teamId);
        return false;
    }
    // The positions are crossed: with a at 5 and b at 32, a is written as 32 and b as 5. The
    // values were copied beforehand, so the first update cannot disturb the second.
    for (const auto& [id, position] : {std::pair{a, posB}, std::pair{b, posA}}) {
        GuiQueryRows link(GAMEDB_getInterface(), "teamplayerlinks");
        DB::IntFieldValue v("position", position);
        link.query()
            .where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", id)))
            .update({&v});
    }
    return true;
}

// The team's players whose position lies in the band, by "_overall" in the direction.
void queryRosterBand(GuiQueryRows& rows, int teamId, int lowest, int highest, int direction) {
    // Both ends of the band belong to it: 32 to 32 is the bench alone, 33 to 34 the reserves.
    // Direction 1 puts the weakest first and -1 the best.
    rows.query()
        .where(DB::And(DB::FieldEquals("teamid", teamId),
                       DB::And(DB::FieldGreaterEqual("position", lowest),
                               DB::FieldLessEqual("position", highest))))
        .joinSecond("players", "playerstats", "playerwrite");
    GUI::sortRowsByInt(rows.result(), "_overall", direction);
}

// Moves players between the bench and the reserves until the bench holds the bench size: the
// weakest leave it, the best reserves join it, a goalkeeper in either case only last.
void adjustBenchSize(int benchSize, int teamId) {
    GuiQueryRows bench(GAMEDB_getInterface(), "teamplayerlinks");
    bench.query()
        .where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("position", 32)))
        .joinSecond("players", "playerstats", "playerwrite");
    const int g = bench.count();
    // Positive when the bench is short, negative when it is too full. With a size of 7 and 5 on
    // the bench, d is 2 and the two best reserves move to 32; with a size of 5 and 7 on it, d is
    // -2 and the two weakest move to 33.
    const int d = benchSize - g;
    if (d == 0) return;
    GuiQueryRows candidates(GAMEDB_getInterface(), "teamplayerlinks");
    if (d < 0)
        queryRosterBand(candidates, teamId, 32, 32, 1);
    else
        queryRosterBand(candidates, teamId, 33, 34, -1);
    const int toMove = d < 0 ? g - benchSize : d;
    const int newPosition = d < 0 ? 33 : 32;
    // The ids are copied out in sorted order before any row is updated. A goalkeeper is held back
    // in a separate variable, where 0 means none, and appended last, so he moves only when the
    // outfield players do not suffice.
    std::vector<int> ids;
    int keeper = 0;
    for (int i = 0; i < candidates.count(); ++i) {
        const DB::Row row = candidates.row(i);
        if (row.getInt("preferredposition1") == 0)
            keeper = row.getInt("playerid");
        else
            ids.push_back(row.getInt("playerid"));
    }
    if (keeper != 0) ids.push_back(keeper);
    // Stops early when there are fewer candidates than places, and the bench then stays short of
    // the size.
    for (int k = 0; k < toMove && k < int(ids.size()); ++k) {
        GuiQueryRows link(GAMEDB_getInterface(), "teamplayerlinks");
        DB::IntFieldValue v("position", newPosition);
        link.query()
            .where(DB::And(DB::FieldEquals("teamid", teamId),
                           DB::FieldEquals("playerid", ids[size_t(k)])))
            .update({&v});
    }
}

// ---- Set-piece takers and the captain ----

constexpr const char* kRoles[5] = {"leftcorner", "rightcorner", "freekick", "penalty", "captain"};
// Runs parallel to kRoles: an index found by nameIndex in one is used in the other. The first four
// also follow the order of the sheet's designated players, and index 4, the captain, is handled
// apart on the sheet.
constexpr const char* kRoleFields[5] = {"leftcornerkicktakerid", "rightcornerkicktakerid",
                                        "kicktakerid", "penaltytakerid", "captain"};

// "$" and the text id of the position's name.
SYSTEM::STRING positionTextRef(int position) {
    // Position 0 gives "$600" and position 32 gives "$632". The text itself is not looked up here.
    char text[16];
    std::snprintf(text, sizeof text, "$%d", 600 + position);
    return SYSTEM::STRING(text);
}

// ---- Transfers ----

SYSTEM::STRING textWithInt(int textId, int value) {
    SYSTEM::STRINGFORMAT format(LANG_getManager()->getText(textId));
    format.ArgInt(value);
    return format.Result();
}

// Pass null for keepers when only the size matters. A goalkeeper is a player whose first preferred
// position is 0, wherever he stands at the moment.
int squadCount(int teamId, int* keepers) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query().where(DB::FieldEquals("teamid", teamId)).join("players");
    const int count = rows.count();
    if (keepers) {
        *keepers = 0;
        for (int i = 0; i < count; ++i)
            *keepers += rows.row(i).getInt("preferredposition1") == 0 ? 1 : 0;
    }
    return count;
}

// A player without a "playerstats" row counts as not transferred, which fits markTransferDone
// making the row only when it is needed.
bool transferDone(int playerId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "playerstats");
    rows.query().where(DB::FieldEquals("playerid", playerId));
    return rows.count() > 0 && rows.row(0).getInt("transferdone") != 0;
}

// Marks the player as transferred this season, in his "playerstats" row (made when he has none).
bool markTransferDone(int playerId, int toTeam) {
    DB::Interface* db = GAMEDB_getInterface();
    GuiQueryRows rows(db, "playerstats");
    rows.query().where(DB::FieldEquals("playerid", playerId));
    DB::IntFieldValue done("transferdone", 1);
    // True means that at least one row was written, so the caller can report a mark that did not
    // stick.
    if (rows.count() > 0) return rows.query().update({&done}) > 0;
    DB::IntFieldValue team("teamid", toTeam);
    DB::RowInserter inserter =
        db->openWriter(DB::RowKey("playerid", playerId)).insertInto("playerstats");
    return inserter.insert({&team, &done});
}

} // namespace team_natives_detail

namespace tmn = team_natives_detail;

namespace GUI {

// Returns the place in the cache, not a player id, so that GuiSubPlayers can overwrite that entry.
// Before the list has been built every player gives -1 and so counts as no reserve.
int findCachedReserve(int side, int playerId) {
    if (side != 0 && side != 1) return -1;
    const tmn::ReserveCache& cache = tmn::gReserves[side];
    for (int k = 0; k < cache.count; ++k)
        if (cache.ids[k] == playerId) return k;
    return -1;
}

int cachedReserveCount(int side) {
    return side == 0 || side == 1 ? tmn::gReserves[side].count : 0;
}

// Runs the tests in a fixed order and gives the reason of the first that fails: already
// transferred, not at the source club, source squad too small, too few outfield players, too few
// goalkeepers, target squad full. The reason must point to a string; it is emptied first and stays
// empty on success. Some reasons are finished texts and others "$" references. With doneTest false
// the season's limit is not asked.
bool checkTransfer(int playerId, int fromTeam, int toTeam, SYSTEM::STRING* reason, bool doneTest) {
    *reason = SYSTEM::STRING();
    if (doneTest && tmn::transferDone(playerId)) {
        *reason = LANG_getManager()->getText(5701);
        return false;
    }
    GuiQueryRows link(GAMEDB_getInterface(), "teamplayerlinks");
    link.query()
        .where(DB::And(DB::FieldEquals("teamid", fromTeam), DB::FieldEquals("playerid", playerId)))
        .join("players");
    if (link.count() == 0) {
        // The screens offer only the players of the source club.
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - transfer: player %d is not a player of team %d; refused\n", playerId,
                      fromTeam);
        *reason = SYSTEM::STRING("$1940");
        return false;
    }
    // The counts still include the player who is to leave, and the limits below are written for
    // that.
    int keepers = 0;
    const int rows = tmn::squadCount(fromTeam, &keepers);
    const int most = tmn::settings().GetIntDefault("PLAYER/TRANSFER_MAX_TEAM_SIZE", 30);
    const int least = tmn::settings().GetIntDefault("PLAYER/TRANSFER_MIN_TEAM_SIZE", 20);
    // With the default of 20, a squad of 20 may not sell, while one of 21 may and is left with 20.
    if (rows <= least) {
        *reason = tmn::textWithInt(903, least);
        return false;
    }
    const bool keeper = link.row(0).getInt("preferredposition1") == 0;
    // The club keeps at least 18 outfield players. A squad of 22 with 4 goalkeepers has exactly
    // 18, so only a goalkeeper could go.
    if (!keeper && rows - keepers <= 18) {
        *reason = SYSTEM::STRING("$906");
        return false;
    }
    // At least two goalkeepers remain: with three one may leave, with two none.
    if (keeper && keepers < 3) {
        *reason = SYSTEM::STRING("$905");
        return false;
    }
    // The count is taken before the arrival: with the default of 30, a squad of 29 accepts the
    // player and becomes 30, and one of 30 refuses.
    if (tmn::squadCount(toTeam, nullptr) < most) return true;
    *reason = tmn::textWithInt(904, most);
    return false;
}

} // namespace GUI

// ---- Formations, tactics and stadiums ----

void GuiGetFormationList(GuiResultHandle& result) {
    const bool forcing = GuiIsInSeasonMode() && STORY_hasFormationObjective();
    // An objective of a kind outside 43 to 45 leaves this at 0: the screen is then told that a
    // formation is being forced but gets no index for it.
    const int forced = forcing ? tmn::forcedFormationId(STORY_getFormationObjective()) : 0;
    for (int i = 0; const char* name = AI::FORMATION_getShapeName(i); ++i) {
        result.Field("formationForcing").SetInt(forcing ? 1 : 0);
        // The forced value is a formation id, while the screen works with places in the list, so
        // each shape is turned into its id with variant 0 and compared.
        if (forcing && forced != 0 && AI::FORMATION_findListIndex(i, 0) == forced)
            result.Field("forcedFormationIndex").SetInt(i);
        result.Field("formationName", i).SetText(name);
    }
}

// A formation id stands for a shape and a mentality together. The screen wants them apart, so the
// id is split into the shape's index and the variant; the sheet keeps its variant in a field of
// its own.
void GuiGetFormation(GuiResultHandle& result, int teamId, int side) {
    int id = 0, mentality = 0;
    if (TeamSheetTeam* team = tmn::sheetSide(side)) {
        id = team->formationId;
        mentality = team->formationVariant;
    } else {
        GuiQueryRows rows(GAMEDB_getInterface(), "teams");
        if (!tmn::teamRow(rows, teamId, "GuiGetFormation")) return;
        id = rows.row(0).getInt("formationid");
        mentality = AI::FORMATION_getListVariant(id);
    }
    result.Field("formation").SetInt(AI::FORMATION_getShapeIndex(id));
    result.Field("mentality").SetInt(mentality);
}

void GuiSetFormation(int teamId, int side, int baseIndex) {
    if (!tmn::validBaseIndex(baseIndex, "GuiSetFormation")) return;
    if (TEAMSHEET_isSetUp()) {
        if (!tmn::validSide(side, "GuiSetFormation")) return;
        TeamSheetTeam& team = TEAMSHEET_get()->teams[side];
        // Only the shape is chosen here, so the team's present mentality goes into the new id and
        // survives the change.
        const int id = AI::FORMATION_findListIndex(baseIndex, team.formationVariant);
        if (id == team.formationId) return;
        team.formationId = id;
        AI::TEAM_applySheetFormation(side);
        return;
    }
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    if (!tmn::teamRow(rows, teamId, "GuiSetFormation")) return;
    const int current = rows.row(0).getInt("formationid");
    const int id = AI::FORMATION_findListIndex(baseIndex, AI::FORMATION_getListVariant(current));
    if (id == current) return;
    // Written before the starters are fitted: the fitting is given only the team id, so the new
    // formation has to be in the database by then.
    tmn::updateTeamRows("teams", teamId, "formationid", id);
    SQUAD_fitStartersToFormation(teamId);
}

void GuiGetTeamTactics(GuiResultHandle& result, int teamId, int side) {
    int values[4];
    if (TeamSheetTeam* team = tmn::sheetSide(side)) {
        values[0] = team->formationVariant;
        values[1] = team->tactics[0];
        values[2] = team->tactics[1];
        values[3] = team->tactics[2];
    } else {
        GuiQueryRows rows(GAMEDB_getInterface(), "teams");
        if (!tmn::teamRow(rows, teamId, "GuiGetTeamTactics")) return;
        const DB::Row row = rows.row(0);
        // The database has no mentality column; it is read out of the formation id. The screen's
        // "defend" is the column "withoutball".
        values[0] = AI::FORMATION_getListVariant(row.getInt("formationid"));
        values[1] = row.getInt("withoutball");
        values[2] = row.getInt("attack");
        values[3] = row.getInt("offsidetrap");
    }
    result.Field("mentality").SetInt(values[0]);
    result.Field("defend").SetInt(values[1]);
    result.Field("attack").SetInt(values[2]);
    result.Field("offside").SetInt(values[3]);
}

void GuiSetTeamTactics(int teamId, int side, SYSTEM::STRING tactic, int value) {
    // The two tables go together by index. Entry 0 is the special one: mentality has no column and
    // is stored through the formation id.
    static constexpr const char* kNames[4] = {"mentality", "defend", "attack", "offside"};
    static constexpr const char* kFields[4] = {"formationid", "withoutball", "attack",
                                               "offsidetrap"};
    const int which = tmn::nameIndex(tactic, kNames, 4, "GuiSetTeamTactics", "tactic");
    if (which < 0) return;
    if (TEAMSHEET_isSetUp()) {
        if (!tmn::validSide(side, "GuiSetTeamTactics")) return;
        TeamSheetTeam& team = TEAMSHEET_get()->teams[side];
        // The sheet keeps mentality apart, so the other three move down by one: "offside" is index
        // 3 here and tactics[2] there.
        if (which == 0)
            team.formationVariant = value;
        else
            team.tactics[which - 1] = value;
        return;
    }
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    if (!tmn::teamRow(rows, teamId, "GuiSetTeamTactics")) return;
    // The value becomes the id of the same shape in the new mentality; writing the bare mentality
    // into "formationid" would select some other formation.
    if (which == 0) {
        const int base = AI::FORMATION_getShapeIndex(rows.row(0).getInt("formationid"));
        value = AI::FORMATION_findListIndex(base, value);
    }
    tmn::updateTeamRows("teams", teamId, kFields[which], value);
}

void GuiGetStadiumNameList(GuiResultHandle& result) {
    const int current = tmn::settings().GetIntDefault("STADIUM", 0);
    GuiQueryRows rows(GAMEDB_getInterface(), "stadiums");
    rows.query().where(DB::FieldLess("stadiumtype", 2));
    // In a network game the rows stay in the order in which the query gives them.
    if (!GUI_isNetworkGame()) GUI::sortRowsByText(rows.result(), "_stadiumname", 1);
    // Here n counts the stadiums listed, not the rows read, so the fields have no gaps when a
    // locked one is skipped.
    int n = 0, index = 0;
    for (int i = 0; i < rows.count(); ++i) {
        const DB::Row row = rows.row(i);
        const int id = row.getInt("stadiumid");
        char key[32];
        std::snprintf(key, sizeof key, "UNLOCK/STAD%d", id);
        const int unlocked = tmn::settings().GetIntDefault(key, 0);
        // Stadiums of type 0 are listed whether unlocked or not; one of type 1 needs its
        // UNLOCK/STAD setting to be other than 0.
        if (row.getInt("stadiumtype") != 0 && unlocked == 0) continue;
        // The place in the list shown, not the row: if the current stadium is the third row and
        // one before it was skipped, the index is 1. It stays 0 when the current stadium is not
        // listed.
        if (id == current) index = n;
        result.Field("stadiumid", n).SetInt(id);
        result.Field("stadiumname", n).SetString(row.getString("_stadiumname"));
        result.Field("unlocked", n).SetInt(unlocked);
        ++n;
    }
    result.Field("stadiumindex").SetInt(index);
}

// ---- The match roster and substitutions ----

void GuiGetFormationData(GuiResultHandle& result, int teamId, int side, int baseIndex) {
    TeamSheetTeam* team = tmn::sheetSide(side);
    // A bad side with a set-up sheet is refused here instead of falling through to the database as
    // sheetSide's null would allow.
    if (TEAMSHEET_isSetUp() && !team && !tmn::validSide(side, "GuiGetFormationData")) return;
    int mentality = 0, formationId = -1;
    if (team) {
        mentality = team->formationVariant;
    } else {
        GuiQueryRows rows(GAMEDB_getInterface(), "teams");
        if (!tmn::teamRow(rows, teamId, "GuiGetFormationData")) return;
        formationId = rows.row(0).getInt("formationid");
        mentality = AI::FORMATION_getListVariant(formationId);
    }
    AI::FormationRecord* record = AI::FORMATION_getShapeRecord(baseIndex, mentality);
    int slots = 10;
    if (!GUI_isFrontEndActive()) {
        // A match may have fewer players on the pitch. With 10 left the reduced formation is used
        // and 9 outfield places are listed, since one of the players counted is the goalkeeper.
        const int onPitch = AI::MATCH_team(side).count;
        record = AI::FORMATION_getReduced(record, onPitch);
        slots = onPitch - 1;
    }
    if (!record) return;
    if (team) {
        tmn::appendSheetRoster(result, side);
    } else {
        // The world's line-ups are written in one shape for every club: a club whose formation
        // is another stands its starters in its own formation's places before they are listed,
        // so that the sheet reads as the shape it plays (as choosing a formation does).
        const bool current = AI::FORMATION_getShapeIndex(formationId) == baseIndex;
        if (current && !SQUAD_startersStandInFormation(teamId))
            SQUAD_fitStartersToFormation(teamId);
        tmn::appendDatabaseRoster(result, teamId);
    }
    // Never more places than the formation record has, and never fewer than none, even if the
    // count on the pitch were 0 and slots therefore -1.
    slots = std::clamp(std::min(slots, AI::FORMATION_outfieldCount(record)), 0, 10);
    // Element 0 is the goalkeeper at the origin; the outfield places follow from 1.
    result.Field("x", 0).SetInt(0);
    result.Field("y", 0).SetInt(0);
    int k = 1;
    // Places come out in rising role order, the order in which the roster lists positions, so that
    // the k-th place belongs to the k-th starter when the starters stand in this formation.
    for (int c = 0; c < 36; ++c)
        for (int j = 0; j < slots; ++j) {
            if (AI::FORMATION_role(record, j) != c) continue;
            int x = 0, z = 0;
            AI::FORMATION_slotBasePlace(record, j, &x, &z);
            result.Field("x", k).SetInt(x * 32);
            result.Field("y", k).SetInt(z * 32);
            ++k;
        }
}

void GuiSubPlayers(int teamId, int side, int playerA, int playerB) {
    switch (tmn::place()) {
    case tmn::Place::Match: {
        if (!tmn::validSide(side, "GuiSubPlayers")) return;
        // During a match the change is only requested: playerA is the one going out and playerB
        // the one coming in.
        const int outcome = AI::QueueSubstitution(side, playerA, playerB);
        // The menu is told nothing back: a substitution the match refuses is said aloud.
        if (outcome != AI::SUBS_QUEUED && outcome != AI::SUBS_SWAPPED)
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - GuiSubPlayers: the match refused %d for %d on side %d (%s)\n",
                          playerB, playerA, side,
                          outcome == AI::SUBS_NONE_LEFT    ? "no substitutions left"
                          : outcome == AI::SUBS_QUEUE_FULL ? "the queue is full"
                                                           : "not two players of the side");
        return;
    }
    case tmn::Place::SetUpSheet: {
        if (!tmn::validSide(side, "GuiSubPlayers")) return;
        // A place in the cache tells a reserve from a player of the sheet. Exactly one reserve
        // means the two lists exchange a player; none means a swap within the sheet.
        const int a = GUI::findCachedReserve(side, playerA);
        const int b = GUI::findCachedReserve(side, playerB);
        if (a >= 0 && b >= 0) return; // two reserves: nothing to exchange
        if (a >= 0) {
            if (!tmn::replaceSheetPlayer(side, playerB, playerA)) return;
            // Only after the sheet has taken the new player does the other inherit his entry, so
            // he appears at the same place among the reserves and nobody is in both lists or in
            // neither.
            tmn::gReserves[side].ids[a] = playerB;
        } else if (b >= 0) {
            if (!tmn::replaceSheetPlayer(side, playerA, playerB)) return;
            tmn::gReserves[side].ids[b] = playerA;
        } else {
            TeamSheetTeam& team = TEAMSHEET_get()->teams[side];
            // Both are looked up before the swap, so an unknown id leaves the sheet unchanged.
            if (!team.findSlotByIdOrNull(playerA) || !team.findSlotByIdOrNull(playerB)) {
                PRINT_channel(PRINT_CHANNEL_ALERT,
                              "GUI - GuiSubPlayers: players %d and %d are not both on side %d of "
                              "the team sheet; nothing exchanged\n",
                              playerA, playerB, side);
                return;
            }
            team.swapPlayers(playerA, playerB);
        }
        // Reached only after an exchange that took place. The captain or a set-piece taker may
        // have just left his place, so the designated players are checked again.
        AI::TEAM_checkDesignatedPlayers(side);
        return;
    }
    case tmn::Place::Database:
        // The takers are chosen again only when the positions really changed.
        if (tmn::swapSquadPositions(teamId, playerA, playerB)) SQUAD_chooseSetPieceTakers(teamId);
        return;
    }
}

void GuiGetSubsLeft(GuiResultHandle& result, int side) {
    // Before a match nothing has been used up, so the screen gets a fixed 3 and the match is not
    // asked.
    result.Field("subsleft").SetInt(GUI_isFrontEndActive() ? 3 : AI::SUBS_getRemaining(side));
}

bool GuiIsPlayerBeingSubbed(int side, int playerId) {
    // Substitutions are pending only during a match, so the menus before it get false, as does a
    // side that does not exist.
    if (GUI_isFrontEndActive() || (side != 0 && side != 1)) return false;
    const TeamSheetPlayer* slot = TEAMSHEET_get()->teams[side].findSlotByIdOrNull(playerId);
    return slot && slot->substitutionPending;
}

void GuiResetCachedReserveList() {
    // Setting the counts is enough; the old ids are ignored, and the next sheet roster before a
    // match chooses the reserves anew.
    tmn::gReserves[0].count = tmn::gReserves[1].count = 0;
}

void GuiAdjustMatchRosterNumSubs(int teamId) {
    // Works on the database squad, so it is left alone once the front end has stopped and a match
    // is running.
    if (GUI_isFrontEndActive()) tmn::adjustBenchSize(GUI::getBenchSize(), teamId);
}

// ---- Set-piece takers and the captain ----

void GuiGetSpecialTeamPlayers(GuiResultHandle& result, int teamId, int side) {
    if (TeamSheetTeam* team = tmn::sheetSide(side)) {
        // The four takers are stored as player ids and need a lookup, whereas the captain is a
        // pointer to a slot; if it is null, the first slot's name is shown instead.
        for (int i = 0; i < 4; ++i)
            result.Field(tmn::kRoles[i])
                .SetString(team->findSlotById(team->designated[i])->shortName);
        result.Field("captain").SetString(team->captain ? team->captain->shortName
                                                        : team->players[0].shortName);
        return;
    }
    GuiQueryRows rows(GAMEDB_getInterface(), "specialteamplayers");
    rows.query().where(DB::FieldEquals("teamid", teamId));
    if (rows.count() == 0) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiGetSpecialTeamPlayers: team %d has no \"specialteamplayers\" "
                      "row\n",
                      teamId);
        return;
    }
    const DB::Row row = rows.row(0);
    for (int i = 0; i < 5; ++i)
        result.Field(tmn::kRoles[i])
            .SetString(GAMEDB_getPlayerName(row.getInt(tmn::kRoleFields[i])));
}

void GuiSetSpecialTeamPlayer(int teamId, int side, SYSTEM::STRING role, int playerId) {
    const int which = tmn::nameIndex(role, tmn::kRoles, 5, "GuiSetSpecialTeamPlayer", "role");
    if (which < 0) return;
    if (TEAMSHEET_isSetUp()) {
        if (!tmn::validSide(side, "GuiSetSpecialTeamPlayer")) return;
        TeamSheetTeam& team = TEAMSHEET_get()->teams[side];
        if (which < 4) {
            // For the first four roles the index in kRoles is also the sheet's own index of the
            // role.
            team.setSlotValue(which, playerId);
            return;
        }
        // The armband goes to a player of the sheet only.
        if (TeamSheetPlayer* slot = team.findSlotByIdOrNull(playerId))
            team.captain = slot;
        else
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - GuiSetSpecialTeamPlayer: player %d is not on side %d of the "
                          "team sheet; the captain stays\n",
                          playerId, side);
        return;
    }
    // Without a sheet all five roles are columns of one table, the captain included, so no
    // separate case is needed for writing.
    tmn::updateTeamRows("specialteamplayers", teamId, tmn::kRoleFields[which], playerId);
    // Notes that a captain has been chosen; the other roles set no flag, and neither does a choice
    // made on the sheet.
    if (which == 4) TOURN_addContextFlags(GUI::kCaptainChosenFlag);
}

void GuiGetKickerList(GuiResultHandle& result, int teamId, int side) {
    int n = 0;
    if (TeamSheetTeam* team = tmn::sheetSide(side)) {
        const bool sevenASide = tmn::settings().GetIntDefault("AI_UNLOCK/SEVEN_ON_SEVEN", 0) != 0;
        for (const TeamSheetPlayer& p : team->players) {
            const int position = p.effectivePosition();
            // Positions from 32 up are the bench and reserves, who cannot take a kick. Those who
            // have left the pitch are dropped only when the seven-a-side setting is on.
            if (p.playerId == 0 || position >= 32 || (sevenASide && p.leftThePitch)) continue;
            result.Field("playerid", n).SetInt(p.playerId);
            result.Field("number", n).SetInt(p.jerseyNumber);
            result.Field("playername", n).SetString(p.shortName);
            result.Field("pos", n).SetString(tmn::positionTextRef(position));
            // Attributes 15, 16 and 0 fill the same three fields that the database path below
            // takes from "shotaccuracy", "shotpower" and "_overall"; the two paths have to stay in
            // step.
            result.Field("shotacc", n).SetInt(p.getAttribute(15));
            result.Field("shotpow", n).SetInt(p.getAttribute(16));
            result.Field("overall", n).SetInt(p.getAttribute(0));
            ++n;
        }
    } else {
        GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
        rows.query().where(DB::FieldEquals("teamid", teamId)).join("players", "playerwrite");
        if (!GUI_isNetworkGame()) GUI::sortRowsByText(rows.result(), "position", 1);
        for (int i = 0; i < rows.count(); ++i) {
            const DB::Row row = rows.row(i);
            const int position = row.getInt("position");
            if (position >= 32) continue;
            result.Field("playerid", n).SetInt(row.getInt("playerid"));
            result.Field("number", n).SetInt(row.getInt("jerseynumber"));
            result.Field("playername", n).SetString(row.getString("_name"));
            result.Field("pos", n).SetString(tmn::positionTextRef(position));
            result.Field("shotacc", n).SetInt(row.getInt("shotaccuracy"));
            result.Field("shotpow", n).SetInt(row.getInt("shotpower"));
            result.Field("overall", n).SetInt(row.getInt("_overall"));
            ++n;
        }
    }
    // Written in both paths, and also when it is 0, so the screen can tell an empty list.
    result.Field("numKickers").SetInt(n);
}

// ---- Transfers ----

SYSTEM::STRING GuiIsTransferPossible(int playerId, int fromTeam, int toTeam) {
    // The answer is either the word "yes" or the reason for the refusal, so a script compares with
    // "yes" and shows anything else.
    SYSTEM::STRING reason;
    return GUI::checkTransfer(playerId, fromTeam, toTeam, &reason, true) ? SYSTEM::STRING("yes")
                                                                         : reason;
}

SYSTEM::STRING GuiTransferPlayer(int playerId, int fromTeam, int toTeam) {
    // The move honours the same rule the screen was told: one transfer per player a season.
    SYSTEM::STRING reason;
    // Checked again at the moment of the move, as the squads may have changed since the screen
    // asked. Success also guarantees that the link row read below exists.
    if (!GUI::checkTransfer(playerId, fromTeam, toTeam, &reason, true)) return reason;
    GuiQueryRows link(GAMEDB_getInterface(), "teamplayerlinks");
    link.query().where(
        DB::And(DB::FieldEquals("teamid", fromTeam), DB::FieldEquals("playerid", playerId)));
    const DB::Row row = link.row(0);
    // The new link is made before the old one is deleted, so a failed insert leaves the player at
    // his old club rather than at none.
    if (!GAMEDB_insertTeamLink(toTeam, playerId, row.getInt("jerseynumber"),
                               row.getInt("position")))
        return SYSTEM::STRING("$1940");
    {
        // The filter names the old team as well; by the player id alone the link just made would
        // go too.
        GuiQueryRows old(GAMEDB_getInterface(), "teamplayerlinks");
        old.query()
            .where(
                DB::And(DB::FieldEquals("playerid", playerId), DB::FieldEquals("teamid", fromTeam)))
            .deleteRows();
    }
    // The move is already complete here, so a failure to record it is reported but not undone.
    if (!tmn::markTransferDone(playerId, toTeam))
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiTransferPlayer: player %d moved, but his \"playerstats\" row "
                      "could not record the transfer\n",
                      playerId);
    // Both squads have changed, so takers, captain and line-up are chosen anew for each. The
    // numbers come last: the player arrived with his old one, which someone at the new club may
    // already wear.
    SQUAD_chooseSetPieceTakers(fromTeam);
    SQUAD_chooseCaptain(fromTeam);
    SQUAD_chooseLineup(fromTeam);
    SQUAD_chooseLineup(toTeam);
    SQUAD_chooseSetPieceTakers(toTeam);
    SQUAD_chooseCaptain(toTeam);
    SQUAD_assignJerseyNumbers(fromTeam);
    SQUAD_assignJerseyNumbers(toTeam);
    // Success is "0" here, unlike the "yes" of GuiIsTransferPossible; any other text is the reason
    // why nothing moved.
    return SYSTEM::STRING("0");
}
